/*
 * Drives the program from start-up to process end, and converts between command lines and argument
 * lists. Registration fills the three callback slots during static initialisation; Run then stores
 * the arguments, makes its object the current one and calls the slots around MainLoop. Run and
 * Exit both finish in EndProcess, which calls the replaceable exit function. The state is
 * file-wide, so the static methods need no object.
 */
#include "app/Application.h"

#include <cstdlib>
#include <memory>
#include <utility>

#include "app/Task.h"

namespace {

// Class-wide state: the application object carries none itself.
constinit std::unique_ptr<CApplicationCallback> g_onInit;
constinit std::unique_ptr<CApplicationCallback> g_onTerminate;
constinit std::unique_ptr<CExceptionCallback> g_onException;
std::vector<std::string> g_args;
CApplication g_defaultApplication;
// Null until Run sets it; an Exit before that hands the default object to on-terminate.
constinit CApplication* g_application = nullptr;

void DefaultExit(int code) { std::exit(code); }
constinit CApplication::ExitFunction g_exitFunction = &DefaultExit;

[[noreturn]] void EndProcess(int code) {
  g_exitFunction(code);
  std::exit(code);
}

CApplication& CurrentApplication() {
  return g_application ? *g_application : g_defaultApplication;
}

template <typename Slot, typename Callback>
void Replace(Slot& slot, const Callback* callback) {
  if (callback == slot.get()) return;
  // The clone is made before the old callback is released; a null clone leaves the slot empty.
  slot = callback ? callback->Clone() : nullptr;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Installs the game's callbacks before `main`; this module is always linked since `main` calls
// CApplication::Run.
const bool g_callbacksRegistered = (RegisterApplicationCallbacks(), true);

}  // namespace

void CApplication::Run(std::vector<std::string> args) {
  g_args = std::move(args);
  g_application = this;
  try {
    if (g_onInit) (*g_onInit)(*this);
    MainLoop();
    if (g_onTerminate) (*g_onTerminate)(*this);
  } catch (const std::exception& e) {
    if (g_onException) (*g_onException)(e);
    // A run that died on an exception is a failure, whatever the callbacks did.
    EndProcess(1);
  }
  // Outside the try, so an exception thrown by a replaced exit function here does not reach
  // on-exception.
  EndProcess(0);
}

void CApplication::Exit(int code) {
  if (g_onTerminate) (*g_onTerminate)(CurrentApplication());
  EndProcess(code);
}

std::string CApplication::GetArg(int i) {
  if (i < 0 || static_cast<size_t>(i) >= g_args.size()) return {};
  return g_args[static_cast<size_t>(i)];
}

void CApplication::SetOnInit(const CApplicationCallback* callback) { Replace(g_onInit, callback); }

void CApplication::SetOnTerminate(const CApplicationCallback* callback) {
  Replace(g_onTerminate, callback);
}

void CApplication::SetOnException(const CExceptionCallback* callback) {
  Replace(g_onException, callback);
}

CApplication::ExitFunction CApplication::SetExitFunction(ExitFunction function) {
  return std::exchange(g_exitFunction, function ? function : &DefaultExit);
}

std::vector<std::string> CApplication::SplitCommandLine(std::string_view text) {
  std::vector<std::string> args;
  size_t i = 0;
  const size_t n = text.size();
  auto skipBlanks = [&] {
    while (i < n && IsBlank(text[i])) ++i;
  };
  skipBlanks();
  while (i < n) {
    std::string arg;
    // A closing quote ends the argument even with no blank after it: "a b"c gives a b and c, while
    // a"b c"d gives ab and cd.
    if (text[i] == '"') {
      ++i;
      while (i < n && text[i] != '"') arg += text[i++];
      // Without a closing quote the argument has already taken the rest of the text.
      if (i < n) {
        ++i;
        skipBlanks();
      }
    } else {
      while (i < n && !IsBlank(text[i])) {
        if (text[i] != '"') arg += text[i];
        ++i;
      }
      skipBlanks();
    }
    args.push_back(std::move(arg));
  }
  return args;
}

std::string CApplication::JoinCommandLine(const std::vector<std::string>& args) {
  std::string line;
  for (const std::string& arg : args) {
    // Each argument adds at least one character, an empty one its two quotes, so the line is empty
    // only before the first.
    if (!line.empty()) line += ' ';
    std::string bare;
    bool blank = false;
    for (char c : arg) {
      if (c == '"') continue;
      blank = blank || IsBlank(c);
      bare += c;
    }
    if (bare.empty() || blank)
      line += '"' + bare + '"';
    else
      line += bare;
  }
  return line;
}

void RegisterApplicationCallbacks() {
  const CApplicationFunction onInit(&OnInit);
  const CApplicationFunction onTerminate(&OnTerminate);
  const CExceptionFunction onException(&OnException);
  // The slots keep clones, so these locals may end with the function.
  CApplication::SetOnInit(&onInit);
  CApplication::SetOnTerminate(&onTerminate);
  CApplication::SetOnException(&onException);
}
