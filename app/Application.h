// The application object: the program's entry runs CApplication::Run, which calls the game's
// start-up, runs the main loop and calls the game's shut-down. The game plugs in through the three
// functions declared at the end, installed as the application's callbacks before `main` runs.
#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "app/Callback.h"

class CApplication {
 public:
  // on-init, the main loop, on-terminate, then the process ends with code 0. A standard exception
  // escaping any of the three goes to on-exception and the process ends with code 1, without
  // on-terminate. Never returns.
  [[noreturn]] void Run(std::vector<std::string> args);

  // on-terminate (when set), then the process ends with `code`. Never returns.
  [[noreturn]] static void Exit(int code);

  // Argument i of the command line (0 is the program's path); empty when out of range.
  static std::string GetArg(int i);

  // Each replaces one slot with a clone of `callback` (null empties it); giving the slot's own
  // object changes nothing.
  static void SetOnInit(const CApplicationCallback* callback);
  static void SetOnTerminate(const CApplicationCallback* callback);
  static void SetOnException(const CExceptionCallback* callback);

  // How the process ends. The default is std::exit; tests install one that throws so that they
  // can observe an exit and its code. A replacement must not return (if it does, std::exit runs).
  using ExitFunction = void (*)(int code);
  // Installs `function` (null restores the default) and returns the previous one.
  static ExitFunction SetExitFunction(ExitFunction function);

  // Splits a command line into arguments: blanks (space, tab) separate them; a leading double
  // quote opens an argument that runs to the next double quote (blanks included); any other
  // double quote is dropped.
  static std::vector<std::string> SplitCommandLine(std::string_view commandLine);
  // Joins arguments into a command line that SplitCommandLine gives back: arguments that are
  // empty or hold blanks are quoted. The syntax cannot carry a double quote, so those are dropped.
  static std::string JoinCommandLine(const std::vector<std::string>& args);
};

// Installs OnInit, OnTerminate and OnException as the application's callbacks. Runs during static
// initialisation of the application module; callable again to reinstall them.
void RegisterApplicationCallbacks();

// Provided by the game.
void OnInit(CApplication& application);
void OnTerminate(CApplication& application);
void OnException(const std::exception& exception);
