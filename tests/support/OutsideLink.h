// A file of the user's outside the game's folders, and a symbolic link to it put where the program
// writes one of its files: whatever the program does there, that file must stay as it was.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>

#include "tests/support/ShellFixture.h"
#include "tests/writers/ByteWriter.h"

namespace testsupport {

class OutsideLink {
 public:
  static constexpr const char* kUserText = "the user's own file\n";

  // `link` is a path on disk; its folders are made. The user's file holds `text`.
  explicit OutsideLink(std::string link, std::string text = kUserText)
      : link_(std::move(link)), target_(outside_.Path() + "/mine.txt"), text_(std::move(text)) {
    EXPECT_TRUE(fixtures::WriteTextFile(target_, text_));
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(link_).parent_path(), ec);
    std::filesystem::create_symlink(target_, link_, ec);
    EXPECT_FALSE(ec) << link_ << ": " << ec.message();
  }

  const std::string& Link() const { return link_; }
  bool TargetUnchanged() const { return ReadWholeFile(target_) == text_; }
  // What is at the link's path now: still the link, or a file of the program's in its place.
  bool StillALink() const { return std::filesystem::is_symlink(link_); }
  bool ReplacedByAFile() const {
    std::error_code ec;
    return std::filesystem::symlink_status(link_, ec).type() == std::filesystem::file_type::regular;
  }
  std::string Written() const { return ReplacedByAFile() ? ReadWholeFile(link_) : std::string(); }

 private:
  TempFolder outside_;
  std::string link_;
  std::string target_;
  std::string text_;
};

}  // namespace testsupport
