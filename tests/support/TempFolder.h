// Files in a test's own temporary folder (testsupport::TempFolder, removed with its contents).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/ShellFixture.h"
#include "tests/writers/ByteWriter.h"

namespace testsupport {

inline std::string TempFile(const TempFolder& folder, const std::string& name) {
  return folder.Path() + "/" + name;
}

// Writes a file into the folder and returns its path.
inline std::string WriteTempFile(const TempFolder& folder, const std::string& name,
                                 const std::vector<uint8_t>& bytes) {
  const std::string path = TempFile(folder, name);
  EXPECT_TRUE(fixtures::WriteFile(path, bytes)) << path;
  return path;
}

}  // namespace testsupport
