/*
 * Checks the ZorMemory allocator's accounting of live blocks, current bytes and peak, its
 * zero-filled variant, and its handling of bad requests. Tests of the counts compare against a
 * snapshot taken at their start, so blocks that are already live don't matter. A bad free must
 * only log and leave the counts alone, while a zero-byte request must end the process.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "app/DebugStream.h"
#include "app/ZorConfig.h"
#include "app/ZorMemory.h"
#include "tests/support/ShellFixture.h"

namespace {

using testsupport::ShellTest;

class ZorMemoryTest : public ShellTest {};

TEST_F(ZorMemoryTest, AllocAndFreeBringTheCountsBackButThePeak) {
  using Alloc = void* (*)(size_t, const char*);
  for (Alloc alloc : {Alloc{&ZorMemory_Alloc}, Alloc{&ZorMemory_AllocZero}}) {
    const ZorMemoryCounts before = ZorMemory_GetCounts();
    void* a = alloc(1000, "a");
    void* b = alloc(24, "b");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % alignof(std::max_align_t), 0u);
    std::memset(a, 0x5A, 1000);
    const ZorMemoryCounts during = ZorMemory_GetCounts();
    EXPECT_EQ(during.liveBlocks, before.liveBlocks + 2);
    // Requested sizes are counted exactly, 1000 + 24 = 1024, with no padding or bookkeeping added.
    EXPECT_EQ(during.currentBytes, before.currentBytes + 1024);
    // Only a lower bound, since an earlier allocation may have set a higher peak.
    EXPECT_GE(during.peakBytes, during.currentBytes);
    ZorMemory_Free(a, "a");
    ZorMemory_Free(b, "b");
    const ZorMemoryCounts after = ZorMemory_GetCounts();
    EXPECT_EQ(after.liveBlocks, before.liveBlocks);
    EXPECT_EQ(after.currentBytes, before.currentBytes);
    EXPECT_EQ(after.peakBytes, during.peakBytes);
  }
}

TEST_F(ZorMemoryTest, AllocZeroClears) {
  auto* bytes = static_cast<unsigned char*>(ZorMemory_AllocZero(4096, "zero"));
  ASSERT_NE(bytes, nullptr);
  for (int i = 0; i < 4096; ++i) ASSERT_EQ(bytes[i], 0) << i;
  ZorMemory_Free(bytes, "zero");
}

TEST_F(ZorMemoryTest, FreeingNullOrAForeignBlockOnlyLogs) {
  ZorConfig_Get().logFile = true;
  const ZorMemoryCounts before = ZorMemory_GetCounts();
  ZorMemory_Free(nullptr, "t");
  EXPECT_TRUE(Logged("<<< erreur : Can't free memory (NULL) >>>"));
  // A second free of the same block is caught rather than releasing it twice.
  void* block = ZorMemory_Alloc(8, "t");
  ZorMemory_Free(block, "t");
  ZorMemory_Free(block, "t");
  // The address varies from run to run, so only the text before its digits is matched.
  EXPECT_TRUE(Logged("Can't free memory (0x"));
  const ZorMemoryCounts after = ZorMemory_GetCounts();
  EXPECT_EQ(after.liveBlocks, before.liveBlocks);
  EXPECT_EQ(after.currentBytes, before.currentBytes);
}

TEST_F(ZorMemoryTest, ZeroByteAllocationIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Supplies the text for error 9, which the expected output below ends with.
  Write("Datas/loc/text/Errors.txt", "#NEW 9 donnees incorrectes\r\n");
  ZorConfig_Get().logFile = true;
  // EXPECT_EXIT matches the child's error stream, so the lines must go there and not to a sink.
  SetDebugLineSink(nullptr);
  EXPECT_EXIT(ZorMemory_Alloc(0, "vide"), testing::ExitedWithCode(1),
              "Memory allocation of ZERO bytes! \\(vide\\)(.|\n)*<<< ERREUR: donnees incorrectes >>>");
}

TEST_F(ZorMemoryTest, ReportLines) {
  ZorConfig_Get().logFile = true;
  void* block = ZorMemory_Alloc(16, "report");
  ZorMemory_HeapCheck();
  EXPECT_TRUE(Logged("Heap Ckeck = -2 : Heap appears to be consistent"));
  ZorMemory_Free(block, "report");
  ZorMemory_LogStatus();
  EXPECT_TRUE(Logged("percent of memory in use    "));
  EXPECT_TRUE(Logged("free user bytes             "));
}

}  // namespace
