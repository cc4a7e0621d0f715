// One-argument callback objects: the engine calls game code only through these. A holder stores
// its own clone (made with Clone) and owns it; the caller keeps its object, usually a temporary.
#pragma once

#include <exception>
#include <memory>
#include <new>

class CTask;
class CApplication;
class CMSWindowBase;

// The records handed to the input listeners carry nothing: listeners read the input globals.
struct CKeyEvent {};
struct CMouseEvent {};

// Abstract base of one family; both operations are pure so tests and special holders may
// derive their own.
template <typename Arg>
class CCallback {
 public:
  using Argument = Arg;
  virtual ~CCallback() = default;
  // A new heap copy; null when the allocation fails.
  virtual std::unique_ptr<CCallback> Clone() const = 0;
  virtual void operator()(Arg arg) const = 0;
};

// The concrete callback of each family: a plain function taking the family's argument.
template <typename Arg>
class CFunctionCallback final : public CCallback<Arg> {
 public:
  using Function = void (*)(Arg);
  // `function` must not be null.
  explicit CFunctionCallback(Function function) : function_(function) {}

  std::unique_ptr<CCallback<Arg>> Clone() const override {
    return std::unique_ptr<CCallback<Arg>>(new (std::nothrow) CFunctionCallback(*this));
  }
  void operator()(Arg arg) const override { function_(arg); }
  Function GetFunction() const { return function_; }

 private:
  Function function_;
};

// The six families.
using CTaskCallback = CCallback<CTask&>;                        // scheduler task start/tick/end
using CKeyCallback = CCallback<CKeyEvent*>;                     // key-down and key-up listeners
using CMouseCallback = CCallback<CMouseEvent*>;                 // mouse move and button listeners
using CApplicationCallback = CCallback<CApplication&>;          // on-init, on-terminate
using CExceptionCallback = CCallback<const std::exception&>;    // on-exception
using CWindowCallback = CCallback<CMSWindowBase&>;              // window activation listener

using CTaskFunction = CFunctionCallback<CTask&>;
using CKeyFunction = CFunctionCallback<CKeyEvent*>;
using CMouseFunction = CFunctionCallback<CMouseEvent*>;
using CApplicationFunction = CFunctionCallback<CApplication&>;
using CExceptionFunction = CFunctionCallback<const std::exception&>;
using CWindowFunction = CFunctionCallback<CMSWindowBase&>;
