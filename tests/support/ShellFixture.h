// In-process tests of the game shell: each test runs in a fresh temporary folder made the
// current folder, with the settings at their defaults, no edition or languages, a headless
// backend on a hand-stepped clock, and the debug stream's lines captured.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/DebugStream.h"
#include "app/ZorConfig.h"
#include "app/ZorDebug.h"
#include "app/ZorFile.h"
#include "app/ZorMain.h"
#include "platform/Platform.h"
#include "tests/writers/ByteWriter.h"

namespace testsupport {

// A temporary folder removed with everything in it at destruction. A death test's child (run
// again in a process of its own, which dies without tearing down) makes its folder inside one named
// after its parent, which the parent removes with its own.
class TempFolder {
 public:
  TempFolder() {
    std::filesystem::path under = std::filesystem::temp_directory_path();
    if (!GTEST_FLAG_GET(internal_run_death_test).empty()) {
      std::error_code ec;
      under = ChildrenOf(getppid());
      std::filesystem::create_directory(under, ec);
    }
    std::string pattern = (under / "zorshell-XXXXXX").string();
    if (mkdtemp(pattern.data())) path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    std::filesystem::remove_all(ChildrenOf(getpid()), ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& Path() const { return path_; }

 private:
  static std::filesystem::path ChildrenOf(pid_t parent) {
    return std::filesystem::temp_directory_path() / ("zorshell-children-" + std::to_string(parent));
  }
  std::string path_;
};

inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::vector<std::string>& CapturedLines() {
  static std::vector<std::string> lines;
  return lines;
}

inline void CaptureLine(const char* line) { CapturedLines().emplace_back(line); }
// How many captured debug lines hold `text`.
inline size_t CountLogged(const std::string& text) {
  size_t n = 0;
  for (const std::string& line : CapturedLines()) n += line.find(text) != std::string::npos;
  return n;
}

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.Path().empty());
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(folder_.Path());
    // Edition first: the defaults follow it.
    ZorMain_ResetStartupValues();
    // A start-up run here takes the test's folder for the program's own.
    ZorMain_SetProgramFile(folder_.Path() + "/zorvania");
    ZorMain_SetFrameTime(0.0f);
    ZorConfig_SetDefaults();
    ZorFile_SetDiscRoot("");
    CapturedLines().clear();
    previousSink_ = SetDebugLineSink(&CaptureLine);
    auto backend = std::make_unique<platform::HeadlessBackend>();
    backend_ = backend.get();
    previousBackend_ = platform::Install(std::move(backend));
  }

  void TearDown() override {
    // A run that ended at start-up, before its shut-down, leaves its log open by a path relative
    // to this folder: a later test's lines would make it again in that test's folder.
    if (!ZorDebug_GetLogPath().IsEmpty()) {
      ZorConfig_Get().logFile = true;
      ZorDebug_MainClose();
    }
    SetDebugLineSink(previousSink_);
    platform::Install(std::move(previousBackend_));
    ZorMain_SetProgramFile({});
    ZorConfig_SetDefaults();
    std::filesystem::current_path(previous_);
  }

  // Writes a file below the test's folder (`/` separated), creating its folders.
  void Write(const std::string& relative, const std::string& text) {
    ASSERT_TRUE(fixtures::WriteTextFile(folder_.Path() + "/" + relative, text));
  }
  std::string Read(const std::string& relative) const {
    return ReadWholeFile(folder_.Path() + "/" + relative);
  }
  bool Exists(const std::string& relative) const {
    return std::filesystem::exists(folder_.Path() + "/" + relative);
  }
  // Whether a captured debug line holds `text`.
  static bool Logged(const std::string& text) {
    for (const std::string& line : CapturedLines())
      if (line.find(text) != std::string::npos) return true;
    return false;
  }

  TempFolder folder_;
  platform::HeadlessBackend* backend_ = nullptr;

 private:
  std::filesystem::path previous_;
  CDebugStreamBuf::LineSink previousSink_ = nullptr;
  std::unique_ptr<platform::Backend> previousBackend_;
};

}  // namespace testsupport
