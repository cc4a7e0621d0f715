/*
 * Checks how CApplication splits and joins command lines, calls its callbacks and ends with an
 * exit code, and that a cloned task callback calls the same function. For the run tests the
 * fixture installs an exit function that throws, so control comes back to the test with the code.
 * The callbacks write to g_log, whose order is then compared with the expected path. Callback
 * slots, exit function, main loop and platform backend are shared by the whole process, so SetUp
 * and TearDown have to set and restore them around each run test.
 */
#include "app/Application.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/Task.h"
#include "platform/Platform.h"

namespace {

using Args = std::vector<std::string>;

// A line of blanks gives no arguments, while a pair of quotes gives one empty argument. The
// failing line is printed with the mismatch.
TEST(CommandLine, SplitsByTheQuoteAndBlankRules) {
  struct Case {
    const char* line;
    Args args;
  };
  const Case cases[] = {
      {"", {}},
      {" \t  ", {}},
      {"  a\t b  ", {"a", "b"}},
      {"\"C:\\Program Files\\zor.exe\" -w", {"C:\\Program Files\\zor.exe", "-w"}},
      {"\"a b\"   c", {"a b", "c"}},
      // A quote inside an unquoted argument is dropped and opens nothing.
      {"ab\"cd", {"abcd"}},
      {"ab\"c d\"", {"abc", "d"}},
      // An unclosed quote takes the rest of the line, blanks included.
      {"x \"open to end  ", {"x", "open to end  "}},
      {"\"\"", {""}},
      {"\"\" z", {"", "z"}},
      // Text right after a closing quote starts the next argument.
      {"\"a\"b", {"a", "b"}},
  };
  for (const Case& c : cases) EXPECT_EQ(CApplication::SplitCommandLine(c.line), c.args) << c.line;
}

// The line ends in a blank, so the exact count also shows that a trailing blank adds no empty
// argument.
TEST(CommandLine, HoldsMoreArgumentsThanTheOldFixedVector) {
  std::string line;
  for (int i = 0; i < 1000; ++i) line += "a" + std::to_string(i) + " ";
  const Args args = CApplication::SplitCommandLine(line);
  ASSERT_EQ(args.size(), 1000u);
  EXPECT_EQ(args[999], "a999");
}

// The joined text is compared exactly and then split again. An empty argument or one with a blank
// or tab needs quotes to survive the trip; back differs from given where a quote was dropped.
TEST(CommandLine, JoinedArgumentsSplitBackWhole) {
  struct Case {
    Args given;
    std::string line;
    Args back;
  };
  const Case cases[] = {
      {{"./zorvania", "a b"}, "./zorvania \"a b\"", {"./zorvania", "a b"}},
      {{"p", "", "tab\there"}, "p \"\" \"tab\there\"", {"p", "", "tab\there"}},
      // The syntax has no escape for a quote: it is dropped, and the argument stays one.
      {{"p", "x\"y z"}, "p \"xy z\"", {"p", "xy z"}},
      {{}, "", {}},
  };
  for (const Case& c : cases) {
    const std::string line = CApplication::JoinCommandLine(c.given);
    EXPECT_EQ(line, c.line);
    EXPECT_EQ(CApplication::SplitCommandLine(line), c.back) << line;
  }
}

// Exits are observed through an exit function that throws this (not a standard exception, so
// Run's handler lets it through).
struct ExitCalled {
  int code;
};
// Stands in for ending the process, which would take the test program with it.
[[noreturn]] void ThrowExit(int code) { throw ExitCalled{code}; }

std::vector<std::string> g_log;
// Set by LogInit, so a test can check which application the callback was given.
CApplication* g_seenApplication = nullptr;

void LogInit(CApplication& app) {
  g_seenApplication = &app;
  g_log.push_back("init");
}
void LogTerminate(CApplication&) { g_log.push_back("terminate"); }
void LogException(const std::exception& e) { g_log.push_back(std::string("exception:") + e.what()); }
// Logs before it throws, so the expected log can show that init ran ahead of the exception
// callback.
void InitThrows(CApplication& app) {
  LogInit(app);
  throw std::runtime_error("CMSWindowBase::Open, cannot create window");
}
void TerminateThrows(CApplication& app) {
  LogTerminate(app);
  throw std::runtime_error("close failed");
}
// Logs nothing itself, so an empty g_log afterwards means that no logging callback ran either.
void InitThrowsOtherType(CApplication&) { throw 42; }

// Global because it must outlive the init callback that starts it: its tick runs later, from the
// main loop.
CTask g_loopTask;
void TickThrows(CTask&) { throw std::logic_error("in the loop"); }
void TickExits(CTask&) { CApplication::Exit(7); }
void InitStartsThrowingTask(CApplication& app) {
  LogInit(app);
  // The CTaskFunction here is a temporary that dies with the statement, so the task is given a
  // clone to own.
  g_loopTask.onTick = CTaskFunction(&TickThrows).Clone();
  g_loopTask.Start();
}
void InitStartsExitingTask(CApplication& app) {
  LogInit(app);
  g_loopTask.onTick = CTaskFunction(&TickExits).Clone();
  g_loopTask.Start();
}

class RunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The previous exit function and backend are kept so that TearDown can put them back.
    previousExit_ = CApplication::SetExitFunction(&ThrowExit);
    // The loop runs on the real clock so that its passes see time go by.
    previousBackend_ = platform::Install(
        std::make_unique<platform::HeadlessBackend>(platform::HeadlessBackend::ClockMode::Real));
    MainLoopReset();
    g_log.clear();
    g_seenApplication = nullptr;
  }
  void TearDown() override {
    // A case that throws out of the loop can leave this task started, and it must not tick in a
    // later test.
    g_loopTask.Stop();
    MainLoopReset();
    RegisterApplicationCallbacks();
    platform::Install(std::move(previousBackend_));
    CApplication::SetExitFunction(previousExit_);
  }

  static void Install(void (*init)(CApplication&), void (*terminate)(CApplication&),
                      void (*exception)(const std::exception&)) {
    // A null argument means an empty slot. The wrapper still needs some function to be built, so
    // it gets the logging one, but then nullptr is passed to the slot instead. The wrappers may be
    // locals because the slots keep clones of their own.
    const CApplicationFunction i(init ? init : &LogInit);
    const CApplicationFunction t(terminate ? terminate : &LogTerminate);
    const CExceptionFunction e(exception ? exception : &LogException);
    CApplication::SetOnInit(init ? &i : nullptr);
    CApplication::SetOnTerminate(terminate ? &t : nullptr);
    CApplication::SetOnException(exception ? &e : nullptr);
  }

  // Runs the application and returns the exit code it ended with.
  int RunAndExit(Args args = {"prog"}) {
    try {
      app_.Run(std::move(args));
    } catch (const ExitCalled& exit) {
      // The throw from ThrowExit unwinds through Run to here, carrying the code.
      return exit.code;
    }
  }

  CApplication app_;

 private:
  CApplication::ExitFunction previousExit_ = nullptr;
  std::unique_ptr<platform::Backend> previousBackend_;
};

// An exception from init or the loop ends with code 1 and skips on-terminate, whether or not a
// logger is set. One thrown by on-terminate is reported too, after "terminate" is already in the
// log.
TEST_F(RunTest, PathsEndWithTheirCallbacksAndExitCode) {
  struct Case {
    const char* name;
    void (*init)(CApplication&);
    void (*terminate)(CApplication&);
    void (*exception)(const std::exception&);
    std::vector<std::string> log;
    int code;
  };
  const Case cases[] = {
      {"normal", &LogInit, &LogTerminate, &LogException, {"init", "terminate"}, 0},
      {"no callbacks", nullptr, nullptr, nullptr, {}, 0},
      {"init throws",
       &InitThrows,
       &LogTerminate,
       &LogException,
       {"init", "exception:CMSWindowBase::Open, cannot create window"},
       1},
      {"init throws, no logger", &InitThrows, &LogTerminate, nullptr, {"init"}, 1},
      {"loop throws",
       &InitStartsThrowingTask,
       &LogTerminate,
       &LogException,
       {"init", "exception:in the loop"},
       1},
      {"terminate throws",
       &LogInit,
       &TerminateThrows,
       &LogException,
       {"init", "terminate", "exception:close failed"},
       1},
      // Exit from inside the loop runs on-terminate once, with the caller's code.
      {"exit in the loop", &InitStartsExitingTask, &LogTerminate, &LogException,
       {"init", "terminate"}, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_log.clear();
    // Cases share the task, the loop and the log, so all are cleared first; Install then replaces
    // all three slots, emptying those with a null callback.
    g_loopTask.Stop();
    MainLoopReset();
    Install(c.init, c.terminate, c.exception);
    EXPECT_EQ(RunAndExit(), c.code);
    EXPECT_EQ(g_log, c.log);
  }
}

TEST_F(RunTest, CallbacksReceiveTheApplicationAndArgumentsAreKept) {
  Install(&LogInit, &LogTerminate, &LogException);
  EXPECT_EQ(RunAndExit({"/opt/zor/zorvania", "-x"}), 0);
  EXPECT_EQ(g_seenApplication, &app_);
  struct Case {
    int index;
    std::string arg;
  };
  // Two arguments make 0 and 1 the valid indexes. The values just outside and the int limits must
  // give an empty string, and the arguments must still be there after the run has ended.
  const Case cases[] = {{0, "/opt/zor/zorvania"}, {1, "-x"}, {-1, ""}, {2, ""}, {INT_MIN, ""},
                        {INT_MAX, ""}};
  for (const Case& c : cases) EXPECT_EQ(CApplication::GetArg(c.index), c.arg) << c.index;
}

// The int must reach the caller of Run with neither on-terminate nor on-exception called.
TEST_F(RunTest, OtherExceptionTypesAreNotCaught) {
  Install(&InitThrowsOtherType, &LogTerminate, &LogException);
  EXPECT_THROW(app_.Run({"prog"}), int);
  EXPECT_TRUE(g_log.empty());
}

// Run is not called here, so the log holds "terminate" without "init". FAIL is reached if Exit
// returns instead of calling the exit function.
TEST_F(RunTest, ExitOutsideTheRunCallsTerminateWithItsCode) {
  Install(&LogInit, &LogTerminate, &LogException);
  try {
    CApplication::Exit(-3);
    FAIL() << "Exit returned";
  } catch (const ExitCalled& exit) {
    EXPECT_EQ(exit.code, -3);
  }
  EXPECT_EQ(g_log, std::vector<std::string>{"terminate"});
}

// A callback that counts its live copies, to see what the slots clone and delete.
struct CountingCallback : CApplicationCallback {
  static inline int live = 0;
  static inline int calls = 0;
  CountingCallback() { ++live; }
  // Clone goes through this constructor, so it must count as well; otherwise the destructor would
  // take live below the true number of objects.
  CountingCallback(const CountingCallback&) : CApplicationCallback() { ++live; }
  ~CountingCallback() override { --live; }
  std::unique_ptr<CApplicationCallback> Clone() const override {
    return std::make_unique<CountingCallback>(*this);
  }
  void operator()(CApplication&) const override { ++calls; }
};

TEST_F(RunTest, SlotsKeepOneCloneOfTheirOwn) {
  Install(nullptr, nullptr, nullptr);
  // The counters are static and keep their values, so they are zeroed for a repeated run of the
  // test.
  CountingCallback::live = CountingCallback::calls = 0;
  {
    CountingCallback mine;
    CApplication::SetOnInit(&mine);
    CApplication::SetOnInit(&mine);  // the earlier clone is deleted
    // The two are mine and the slot's current clone; a leaked first clone would make it three.
    EXPECT_EQ(CountingCallback::live, 2);
  }
  // The caller's object is gone; the slot calls its own clone.
  EXPECT_EQ(CountingCallback::live, 1);
  EXPECT_EQ(RunAndExit(), 0);
  EXPECT_EQ(CountingCallback::calls, 1);
  // Emptying the slot must delete its clone, which brings the count to zero.
  CApplication::SetOnInit(nullptr);
  EXPECT_EQ(CountingCallback::live, 0);
}

TEST(Callback, CloneCallsTheSameFunction) {
  // Static, so the lambda can use it without a capture and still convert to a plain function
  // pointer.
  static int seen = 0;
  const CTaskFunction original([](CTask&) { ++seen; });
  const std::unique_ptr<CTaskCallback> clone = original.Clone();
  ASSERT_NE(clone, nullptr);
  EXPECT_NE(clone.get(), &original);
  CTask task;
  (*clone)(task);
  original(task);
  // The clone and the original each added one to the same counter.
  EXPECT_EQ(seen, 2);
}

}  // namespace
