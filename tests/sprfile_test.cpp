// Sprite bank files: the loaders' tags, sizes and checks, the conversions chosen by flags and
// pixel mode, and the thumbnail writer (histogram, median cut, line coding) down to its bytes.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/DebugStream.h"
#include "app/ZorConfig.h"
#include "gfx/PixelFormat.h"
#include "platform/Platform.h"
#include "gfx/SprBinding.h"
#include "gfx/SprFile.h"
#include "sprlib/SprBank.h"
#include "tests/support/AllocationCount.h"
#include "tests/support/GuardedSurface.h"
#include "tests/support/ShellFixture.h"
#include "tests/support/TempFolder.h"
#include "tests/support/SprLibrary.h"
#include "tests/writers/ByteWriter.h"
#include "tests/writers/SprWriter.h"

using fixtures::SprBankBody;
using fixtures::SprBankFile;
using fixtures::SprPicture;
using fixtures::SpwBankFile;
using fixtures::SpwFrame;
using testsupport::GuardedSurface;
using testsupport::SprLibrary;

namespace {

std::vector<uint8_t> Retag(std::vector<uint8_t> file, const char* tag) {
  std::copy(tag, tag + 8, file.begin());
  return file;
}

// The bank with its head's count set to `count` (an indexed bank with its palette).
std::vector<uint8_t> Recount(std::vector<uint8_t> file, uint32_t count) {
  const size_t at = 8 + 4 + 1024;
  for (int i = 0; i < 4; ++i) file[at + i] = static_cast<uint8_t>(count >> (8 * i));
  return file;
}

class SprFile : public ::testing::Test {
 protected:
  testsupport::TempFolder temp;
};

// A bank file read as the game reads one: opened, then read on that open.
SprBankRead ReadBankFile(const std::string& path, bool animation) {
  std::string error;
  const std::unique_ptr<std::istream> file = platform::OpenRegularFileInput(path, UINT64_MAX, error);
  if (!file) {
    SprBankRead none;
    none.result = kSprErrFile;
    return none;
  }
  return Spr_ReadBank(*file, path, animation);
}

TEST_F(SprFile, TagsAndBodies) {
  const auto spr = SprBankFile({SprPicture::Filled(3, 2, 0xFF808080)});
  SpwFrame frame;
  frame[2] = SprPicture::Filled(2, 2, 0xFF404040);
  const auto spw = SpwBankFile({frame});
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    int32_t spr, spw;
  } cases[] = {
      {"blank", Retag(spr, "SPRVRAX "), kSprOk, kSprErrTag},
      {"one", Retag(spr, "SPRVRAX1"), kSprOk, kSprErrTag},
      {"two", Retag(spr, "SPRVRAX2"), kSprErrTag, kSprErrTag},
      {"spw", spw, kSprErrTag, kSprOk},
      {"spw1", Retag(spw, "SPWVRAX1"), kSprErrTag, kSprErrTag},
      // An animation body behind a sprite tag, and the other way round.
      {"spw as spr", Retag(spw, "SPRVRAX "), kSprErrTag, kSprErrTag},
      {"spr as spw", Retag(spr, "SPWVRAX "), kSprErrTag, kSprErrTag},
      {"short tag", {'S', 'P', 'R'}, kSprErrTag, kSprErrTag},
      {"tag only", Retag(std::vector<uint8_t>(8), "SPRVRAX "), kSprErrTag, kSprErrTag},
      {"cut body", std::vector<uint8_t>(spr.begin(), spr.end() - 3), kSprErrTag, kSprErrTag},
  };
  for (const Case& c : cases) {
    const std::string path = testsupport::WriteTempFile(temp, "bank.bin", c.file);
    std::vector<uint8_t> buffer(c.file.size() + 16);
    EXPECT_EQ(Spr_LoadBank(path, buffer.data(), buffer.size()), c.spr) << c.name;
    EXPECT_EQ(Spw_LoadBank(path, buffer.data(), buffer.size()), c.spw) << c.name;
  }
  std::vector<uint8_t> buffer(64);
  EXPECT_EQ(Spr_LoadBank(testsupport::TempFile(temp, "absent.spr"), buffer.data(), buffer.size()), kSprErrFile);
  // The buffer must hold the whole body.
  const std::string path = testsupport::WriteTempFile(temp, "fits.spr", spr);
  std::vector<uint8_t> exact(spr.size() - 8);
  EXPECT_EQ(Spr_LoadBank(path, exact.data(), exact.size() - 1), kSprErrFile);
  EXPECT_EQ(Spr_LoadBank(path, exact.data(), exact.size()), kSprOk);
  EXPECT_EQ(Spr_LoadBank(path, nullptr, 0), kSprErrFile);
}

// A bank file is measured from its tag and head: a file larger than any bank its head can describe
// (made sparse, so it costs no disk) is refused with the loaders' code 4 and their one warning
// before a buffer of its size is allocated; a bank as large as its head allows is read. Both ways
// in give the same code.
TEST_F(SprFile, FilesLargerThanTheirHeadsAllowAreRefusedBeforeAllocating) {
  SpwFrame frame;
  frame[2] = SprPicture::Filled(2, 2, 0xFF404040);
  const auto spw = SpwBankFile({frame});
  const auto spr = SprBankFile({SprPicture::Filled(3, 2, 0xFF808080)});
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    uint64_t size;
    bool animation;
    int32_t result;
    bool refused;  // with the loader's one warning
  } cases[] = {
      {"spr", spr, uint64_t{256} << 20, false, kSprErrTag, true},
      {"spw", spw, uint64_t{256} << 20, true, kSprErrTag, true},
      {"zeros", {}, uint64_t{256} << 20, false, kSprErrTag, false},
      // A head declaring 1,400 sprites, the file sparse to 2 GiB and to 32 MB; one declaring more
      // than the cap.
      {"1,400 declared", Recount(spr, 1400), 2147483647, false, kSprErrTag, true},
      {"1,400 declared, 32 MB", Recount(spr, 1400), uint64_t{32} << 20, false, kSprErrTag, true},
      {"4,294,967,295 declared", Recount(spr, 0xFFFFFFFFu), spr.size(), false, kSprErrTag, true},
      {"spr as it is", spr, spr.size(), false, kSprOk, false},
      {"spw as it is", spw, spw.size(), true, kSprOk, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = testsupport::WriteTempFile(temp, "bank.bin", c.file);
    std::filesystem::resize_file(path, c.size);
    SprBankRead read;
    const testsupport::AllocatedBytes bytes =
        testsupport::CountAllocatedBytes([&] { read = ReadBankFile(path, c.animation); });
    EXPECT_EQ(read.result, c.result);
    EXPECT_EQ(read.refused, c.refused);
    EXPECT_EQ(read.buffer != nullptr, c.result == kSprOk);
    EXPECT_EQ(read.fileBytes, c.result == kSprOk ? c.size : 0u);
    EXPECT_LT(bytes.largest, size_t{1} << 20);
    if (c.size <= (uint64_t{1} << 20)) {
      std::vector<uint8_t> buffer(static_cast<size_t>(c.size));
      EXPECT_EQ((c.animation ? Spw_LoadBank : Spr_LoadBank)(path, buffer.data(), buffer.size()), c.result);
    }
  }
}

// A bank of whole-row 32-bit sprites of these sizes, every pixel 0 (shown, black): the head, the
// table and the records in order, the last record's pixels left to the file's sparse tail, which
// runs `extra` bytes past them. Table entries past the sizes given name the first record again.
struct RowSize {
  uint16_t width, height;
};
// An animation bank of `frames` frames whose first frame shows one whole-row 32-bit record of
// `width` x `height` pixels on the front face, the other faces and frames empty; pixels as above.
std::string RowAnimation(const testsupport::TempFolder& temp, const std::string& name, uint32_t frames,
                         uint16_t width, uint16_t height) {
  fixtures::ByteWriter w;
  w.Text("SPWVRAX ");
  w.U32(sprbank::kFlagAnimation | sprbank::kFlagPixels32);
  w.U32(frames);
  const uint64_t table = uint64_t{frames} * 6 * 4;
  w.U32(static_cast<uint32_t>(table));
  for (uint64_t e = 1; e < uint64_t{frames} * 6; ++e) w.U32(0);
  for (int i = 0; i < 6; ++i) w.U16(0);  // origin, size, hot spot
  const size_t head = w.Data().size();
  std::vector<uint8_t> bytes = w.Take();
  bytes[head - 8] = static_cast<uint8_t>(width);
  bytes[head - 7] = static_cast<uint8_t>(width >> 8);
  bytes[head - 6] = static_cast<uint8_t>(height);
  bytes[head - 5] = static_cast<uint8_t>(height >> 8);
  const std::string path = testsupport::WriteTempFile(temp, name, bytes);
  std::filesystem::resize_file(path, head + uint64_t{width} * height * 4);
  return path;
}

std::string RowBank(const testsupport::TempFolder& temp, const std::string& name, const std::vector<RowSize>& sizes,
                    uint64_t extra = 0, uint32_t entries = 0) {
  if (entries == 0) entries = static_cast<uint32_t>(sizes.size());
  fixtures::ByteWriter w;
  w.Text("SPRVRAX ");
  w.U32(sprbank::kFlagPixels32);
  w.U32(entries);
  uint64_t offset = uint64_t{entries} * 4;
  std::vector<uint64_t> offsets;
  for (const RowSize& r : sizes) {
    offsets.push_back(offset);
    offset += 8 + uint64_t{r.width} * r.height * 4;
  }
  for (uint32_t e = 0; e < entries; ++e) w.U32(static_cast<uint32_t>(offsets[e < sizes.size() ? e : 0]));
  for (size_t i = 0; i < sizes.size(); ++i) {
    w.U16(sizes[i].width);
    w.U16(sizes[i].height);
    w.U32(0);  // hot spot
    if (i + 1 < sizes.size()) w.Bytes(std::vector<uint8_t>(size_t{sizes[i].width} * sizes[i].height * 4).data(),
                                      size_t{sizes[i].width} * sizes[i].height * 4);
  }
  const std::string path = testsupport::WriteTempFile(temp, name, w.Take());
  std::filesystem::resize_file(path, 16 + offset + extra);
  return path;
}

// Collects the run log's lines while it lives.
class LogCapture {
 public:
  LogCapture() {
    testsupport::CapturedLines().clear();
    ZorConfig_Get().logFile = true;
    previous_ = SetDebugLineSink(&testsupport::CaptureLine);
  }
  ~LogCapture() {
    SetDebugLineSink(previous_);
    ZorConfig_SetDefaults();
  }
  static size_t Count(const std::string& text) {
    size_t n = 0;
    for (const std::string& line : testsupport::CapturedLines()) n += line.find(text) != std::string::npos;
    return n;
  }

 private:
  CDebugStreamBuf::LineSink previous_ = nullptr;
};

// A bank is bounded by what its own records can hold (with room for padding) and by the caps of
// its kind, never by a screen's size: a sprite larger than the screen loads, the largest bank at
// each cap loads, and the smallest past it is refused with the loaders' code 4 and one warning
// naming the file and the cap.
TEST_F(SprFile, TheLargestBanksLoadBesideTheSmallestRefused) {
  // 4096 x 4095 and 4086 x 1 whole-row 32-bit sprites fill the byte cap to the last byte.
  const uint64_t atCap = 16 + 2 * 4 + 2 * 8 + (uint64_t{4096} * 4095 + 4086) * 4;
  ASSERT_EQ(atCap, kSprBankMaxBytes);
  const auto spr = SprBankFile({SprPicture::Filled(3, 2, 0xFF808080)});
  // One indexed coded 3 x 2 sprite can take its head, its line table and a byte a pixel and its
  // end byte on each line beside its pixels: 1052 bytes of head and table (palette), 30 of record.
  const uint64_t codedMost = 8 + 1036 + 8 + 2 * 4 + 2 * (3 * 2 + 1);
  struct Case {
    const char* name;
    std::string path;
    std::string warning;  // the one warning of a refusal
    bool animation = false;
  } cases[] = {
      {"1280 x 960", RowBank(temp, "a.spr", {{1280, 960}}), ""},
      {"2048 x 200", RowBank(temp, "b.spr", {{2048, 200}}), ""},
      {"65535 x 1", RowBank(temp, "c.spr", {{65535, 1}}), ""},
      {"at the byte cap", RowBank(temp, "d.spr", {{4086, 1}, {4096, 4095}}), ""},
      {"a pixel past the byte cap", RowBank(temp, "e.spr", {{4087, 1}, {4096, 4095}}),
       "au plus " + std::to_string(kSprBankMaxBytes)},
      {"padding behind its records", RowBank(temp, "o.spr", {{1280, 960}}, kSprBankSlackBytes), ""},
      {"a byte more", RowBank(temp, "f.spr", {{1280, 960}}, kSprBankSlackBytes + 1), "que peuvent tenir"},
      {"at the record cap", RowBank(temp, "g.spr", {{1, 1}}, 0, kSprBankMaxRecords), ""},
      {"a record past the cap", RowBank(temp, "h.spr", {{1, 1}}, 0, kSprBankMaxRecords + 1),
       "au plus " + std::to_string(kSprBankMaxRecords)},
      {"coded, as long as its lines can be and the padding", testsupport::WriteTempFile(temp, "i.spr", spr), ""},
      {"coded, a byte longer", testsupport::WriteTempFile(temp, "j.spr", spr), "que peuvent tenir"},
      // Animation banks: 16,384 frames beside one more, and a front-face record of 8,192 x 4,095
      // (8 KB under the 128 MB cap with its head and table) beside one a row taller.
      {"animation at the frame cap", RowAnimation(temp, "k.spw", kSpwBankMaxFrames, 1, 1), "", true},
      {"animation a frame past it", RowAnimation(temp, "l.spw", kSpwBankMaxFrames + 1, 1, 1),
       "au plus " + std::to_string(kSpwBankMaxFrames), true},
      {"animation near the byte cap", RowAnimation(temp, "m.spw", 1024, 8192, 4095), "", true},
      {"animation past it", RowAnimation(temp, "n.spw", 1024, 8192, 4096),
       "au plus " + std::to_string(kSpwBankMaxBytes), true},
  };
  std::filesystem::resize_file(cases[9].path, codedMost + kSprBankSlackBytes);
  std::filesystem::resize_file(cases[10].path, codedMost + kSprBankSlackBytes + 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LogCapture log;
    const SprBankRead read = ReadBankFile(c.path, c.animation);
    EXPECT_EQ(read.result, c.warning.empty() ? kSprOk : kSprErrTag);
    EXPECT_EQ(read.refused, !c.warning.empty());
    EXPECT_EQ(read.buffer != nullptr, c.warning.empty());
    EXPECT_EQ(LogCapture::Count("erreur"), c.warning.empty() ? 0u : 1u);
    if (!c.warning.empty()) {
      EXPECT_EQ(LogCapture::Count(c.path), 1u);
      EXPECT_EQ(LogCapture::Count(c.warning), 1u);
    }
  }
}

// A backend on which a quit request arrives once it has been asked `asks` times (never when
// negative), and the reads of the bank files it sees: the questions asked before each.
class QuitLater : public platform::HeadlessBackend {
 public:
  explicit QuitLater(int asks) : asks_(asks) {}
  bool QuitPending() override {
    ++asked;
    return asks_ >= 0 && asked > asks_;
  }
  int asked = 0;
  std::vector<size_t> reads;
  std::vector<int> askedBefore;

 private:
  int asks_;
};

QuitLater* g_quitLater = nullptr;
void CountRead(size_t bytes) {
  g_quitLater->reads.push_back(bytes);
  g_quitLater->askedBefore.push_back(g_quitLater->asked);
}

// Each byte of a bank file is read once (but for the windows of record heads past the first
// megabyte of them), in reads of at most 256 KB, and a quit request is asked for before every one
// of them, from the tag through the record heads to the body's last step; a quit request ends the
// load before its next read.
TEST_F(SprFile, EachByteIsReadOnceAndEachReadAsksForAQuitFirst) {
  std::vector<SprPicture> small;
  for (uint32_t n = 0; n < 200; ++n) small.push_back(SprPicture::Filled(12, 12, 0xFF000000u | n * 0x010203u));
  struct Case {
    const char* name;
    std::string path;
    bool animation = false;
    bool twice = false;
  } cases[] = {
      {"a small coded bank", testsupport::WriteTempFile(temp, "small.spr", SprBankFile(small))},
      {"one picture over many steps", RowBank(temp, "large.spr", {{1024, 768}})},
      {"records spread over many windows", RowBank(temp, "spread.spr", std::vector<RowSize>(40, RowSize{64, 90}))},
      // Heads in more windows than are kept for the body: those past them are read twice.
      {"records spread over more windows", RowBank(temp, "wide.spr", std::vector<RowSize>(64, RowSize{64, 90})), false,
       true},
      {"records sharing windows", RowBank(temp, "close.spr", std::vector<RowSize>(400, RowSize{20, 20}))},
      {"an animation", RowAnimation(temp, "anim.spw", 4, 512, 512), true},
  };
  const platform::StreamReadProbe previousProbe = platform::SetStreamReadProbe(&CountRead);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint64_t size = std::filesystem::file_size(c.path);
    int questions = 0;
    {
      auto backend = std::make_unique<QuitLater>(-1);
      g_quitLater = backend.get();
      auto previous = platform::Install(std::move(backend));
      EXPECT_EQ(ReadBankFile(c.path, c.animation).result, kSprOk);
      uint64_t read = 0;
      for (size_t i = 0; i < g_quitLater->reads.size(); ++i) {
        read += g_quitLater->reads[i];
        EXPECT_LE(g_quitLater->reads[i], size_t{256} << 10);
        EXPECT_GT(g_quitLater->askedBefore[i], i == 0 ? 0 : g_quitLater->askedBefore[i - 1]) << "read " << i;
      }
      if (c.twice) {
        EXPECT_GT(read, size);
        EXPECT_LT(read, 2 * size);
      } else {
        EXPECT_EQ(read, size);
      }
      questions = g_quitLater->asked;
      platform::Install(std::move(previous));
    }
    // A quit request answered at each question in turn: no read follows it.
    for (int asks = 0; asks < questions; ++asks) {
      auto backend = std::make_unique<QuitLater>(asks);
      g_quitLater = backend.get();
      auto previous = platform::Install(std::move(backend));
      EXPECT_EQ(ReadBankFile(c.path, c.animation).result, kSprErrFile);
      EXPECT_EQ(g_quitLater->asked, asks + 1);
      for (const int before : g_quitLater->askedBefore) EXPECT_LE(before, asks);
      platform::Install(std::move(previous));
    }
  }
  platform::SetStreamReadProbe(previousProbe);
  g_quitLater = nullptr;
}

TEST_F(SprFile, BodiesThatAreNoBanksAreRefused) {
  const auto good = SprBankBody({SprPicture::Filled(4, 2, 0xFF808080), SprPicture::Filled(2, 2, 0)});
  const size_t count = 4 + 1024;  // flags, palette
  const size_t table = count + 4;
  struct Case {
    const char* name;
    size_t at;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"count beyond the body", count, {0xFF, 0xFF, 0, 0}},
      {"offset beyond the body", table, {0xFF, 0xFF, 0, 0}},
      {"width wider than the runs allow", table + 8, {0x02, 0x00}},   // runs of 4 in width 2
      {"line offset beyond the body", table + 8 + 8, {0xFF, 0xFF, 0, 0}},
      {"malformed control byte", table + 8 + 8 + 8, {0x04}},
      {"15 and 32-bit pixels at once", 0, {0xA8, 0x01}},  // flags 0x1A8
  };
  for (const Case& c : cases) {
    auto body = good;
    std::copy(c.bytes.begin(), c.bytes.end(), body.begin() + static_cast<ptrdiff_t>(c.at));
    EXPECT_EQ(Spr_PrepareBody(body.data(), body.size(), false), kSprErrTag) << c.name;
  }
  auto body = good;
  EXPECT_EQ(Spr_PrepareBody(body.data(), body.size(), false), kSprOk);

  // Parts may be shared whole, never overlap: converting pixels in place must not rewrite another
  // part's control bytes or heads.
  const uint32_t record0 = sprbank::Read32(good.data() + table);
  struct Sharing {
    const char* name;
    size_t at;
    uint32_t value;
    int32_t want;
  } sharing[] = {
      {"two entries, one record", table + 4, record0, kSprOk},
      {"two lines, one line", table + 8 + 8 + 4, 0, kSprOk},
      {"a line inside another", table + 8 + 8 + 4, 1, kSprErrTag},
      {"a record inside another", table + 4, record0 + 2, kSprErrTag},
  };
  for (const Sharing& c : sharing) {
    body = good;
    for (int i = 0; i < 4; ++i) body[c.at + i] = static_cast<uint8_t>(c.value >> (8 * i));
    EXPECT_EQ(Spr_PrepareBody(body.data(), body.size(), false), c.want) << c.name;
  }
  // A run that ends a line without its end byte, at the very end of the body.
  body = SprBankBody({SprPicture::Filled(2, 1, 0xFF808080)});
  body.pop_back();
  EXPECT_EQ(Spr_PrepareBody(body.data(), body.size(), false), kSprErrTag);
}

// A body whose table names `entries` distinct records one byte apart, each as high as a record
// can be, so that every record's line table overlaps the next record's head.
std::vector<uint8_t> OverlappingRecords(uint32_t entries, bool animation) {
  fixtures::ByteWriter w;
  w.U32(animation ? 0x228 : 0x28);  // palette, coded lines (animation)
  for (int i = 0; i < 1024; ++i) w.U8(0);
  const uint32_t count = animation ? (entries + 5) / 6 : entries;
  const uint32_t slots = animation ? count * 6 : count;
  w.U32(count);
  for (uint32_t e = 0; e < slots; ++e) w.U32(slots * 4 + e);
  // Every head reads width, height and hot spot 0xFFFF, and every line offset 0xFFFFFFFF.
  const size_t head = animation ? 12 : 8;
  for (size_t i = 0; i < slots - 1 + head + 65535u * 4; ++i) w.U8(0xFF);
  return w.Take();
}

// The amount of writable private memory the process holds now, in bytes.
uint64_t DataBytes() {
  std::ifstream status("/proc/self/status");
  std::string key;
  uint64_t kb = 0;
  while (status >> key) {
    if (key == "VmData:") {
      status >> kb;
      break;
    }
    status.ignore(4096, '\n');
  }
  return kb * 1024;
}

// Loads a bank with 64 MB of memory beyond what the process holds (the sanitizers' own
// reservations are already counted).
int32_t LoadWithLittleMemory(const std::string& path, size_t bodySize, bool animation) {
  std::vector<uint8_t> buffer(bodySize);
  const rlimit limit{DataBytes() + (64u << 20), RLIM_INFINITY};
  if (setrlimit(RLIMIT_DATA, &limit) != 0) return -1;
  return animation ? Spw_LoadBank(path, buffer.data(), buffer.size())
                   : Spr_LoadBank(path, buffer.data(), buffer.size());
}

TEST_F(SprFile, OverlappingRecordsAreRefusedWithinTheBodysOwnSize) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Collecting the lines of such a body before looking at its records would take gigabytes; the
  // check must refuse it with memory of the order of the body's size.
  for (const bool animation : {false, true}) {
    const auto body = OverlappingRecords(4000, animation);
    ASSERT_LT(body.size(), 300000u);
    std::vector<uint8_t> file(8);
    file.insert(file.end(), body.begin(), body.end());
    const std::string path = testsupport::WriteTempFile(
        temp, "overlap.bin", Retag(file, animation ? "SPWVRAX " : "SPRVRAX "));
    EXPECT_EXIT(std::_Exit(LoadWithLittleMemory(path, body.size(), animation) == kSprErrTag ? 42 : 43),
                testing::ExitedWithCode(42), "")
        << (animation ? "animation" : "sprite") << " bank";
  }
}

TEST_F(SprFile, ConversionsByFlagsAndMode) {
  using C = SprConversion;
  struct Case {
    uint32_t flags, mode;
    bool animation;
    std::vector<C> want;
  } cases[] = {
      {0x0C, 2, false, {C::kPal32}},
      {0x0C, 0, false, {C::kPal32, C::kPal16}},
      {0x0C, 1, false, {C::kPal32, C::kPal16}},
      {0x08, 2, false, {}},
      {0x100, 0, false, {C::k32To16}},
      {0x100, 1, false, {C::k32To16}},
      {0x100, 2, false, {}},
      {0x100, 0, true, {}},  // animation banks never
      {0x80, 0, true, {C::k32To64}},
      {0x80, 1, false, {}},
      {0x18C, 0, false, {C::k32To16, C::k32To64, C::kPal32, C::kPal16}},
  };
  for (const Case& c : cases) {
    const SprConversionList list = Spr_ConversionsFor(c.flags, c.mode, c.animation);
    ASSERT_EQ(list.count, static_cast<int>(c.want.size())) << std::hex << c.flags << " " << c.mode;
    for (int i = 0; i < list.count; ++i) EXPECT_EQ(list.items[i], c.want[static_cast<size_t>(i)]);
  }
}

TEST_F(SprFile, LoadConvertsBothPalettesInPlace) {
  // Flags 0x0C: the 16-bit palette and the palette. In 16-bit mode both become display pixels
  // (the palette's entry is found 4 bytes after the pointer, past the 16-bit palette); in 32-bit
  // mode the palette stays as written.
  fixtures::SprBankOptions o;
  o.pal16 = true;
  const uint32_t colour = 0xFFF8FC08;
  const auto file = SprBankFile({SprPicture::Filled(2, 2, colour)}, o);
  const std::string path = testsupport::WriteTempFile(temp, "palettes.spr", file);
  std::vector<uint8_t> body(file.size() - 8);
  {
    SprLibrary lib(false, CPixelFormat(PixelFormatId::R5G6B5));
    ASSERT_EQ(Spr_LoadBank(path, body.data(), body.size()), kSprOk);
    const uint32_t want = PackColor(CPixelFormat(PixelFormatId::R5G6B5), colour & 0xFFF8F8F8);
    EXPECT_EQ(body[4] | (body[5] << 8), want);                       // 16-bit palette, entry 0
    EXPECT_EQ(body[516] | (body[517] << 8), PackColor(CPixelFormat(PixelFormatId::R5G6B5), colour));
    EXPECT_EQ(body[518], 0);
    EXPECT_EQ(body[519], 0);
  }
  {
    SprLibrary lib(false, CPixelFormat(PixelFormatId::X8R8G8B8));
    ASSERT_EQ(Spr_LoadBank(path, body.data(), body.size()), kSprOk);
    EXPECT_TRUE(std::equal(body.begin(), body.end(), file.begin() + 8));
  }
}

// The line bytes of a 32-bit image row coded as the thumbnail writer does.
std::vector<uint8_t> CodedRow(const std::vector<uint32_t>& row) {
  std::vector<uint8_t> visible(row.size()), indices(row.size(), 0);
  for (size_t i = 0; i < row.size(); ++i) visible[i] = Spr_PixelVisible(row[i]) ? 1 : 0;
  std::vector<uint8_t> out(row.size() * 2 + 2);
  const size_t n = Spr_CodeLine(visible.data(), indices.data(), 1, static_cast<uint32_t>(row.size()),
                                out.data(), out.size());
  out.resize(n);
  return out;
}

TEST_F(SprFile, LineCoding) {
  const uint32_t on = 0x00808080, off = 0x00070707;
  struct Case {
    const char* name;
    std::vector<uint32_t> row;
    std::vector<uint8_t> want;
  } cases[] = {
      {"all below 8,8,8", std::vector<uint32_t>(5, off), {0x00}},
      {"trailing invisible not coded", {on, on, off, off}, {0x06, 0, 0, 0x00}},
      {"visible after invisible", {off, on, on}, {0x01, 0x03, 0, 0, 0x00}},
      {"invisible after visible", {on, off, off, on}, {0x02, 0, 0x06, 0x01, 0, 0x00}},
      {"one bright channel is enough", {0x00080000, 0x00000800, 0x00000008}, {0x0A, 0, 0, 0, 0x00}},
  };
  for (const Case& c : cases) EXPECT_EQ(CodedRow(c.row), c.want) << c.name;

  // 200 invisible pixels at a line start: 0xFF (128) and 0x8E (72 more).
  std::vector<uint32_t> row(201, off);
  row[200] = on;
  EXPECT_EQ(CodedRow(row), (std::vector<uint8_t>{0xFF, 0x8E, 0x01, 0, 0x00}));
  // A long invisible run after a visible one: 64 in the first byte, then "more" bytes.
  row.assign(1 + 100 + 1, off);
  row.front() = row.back() = on;
  EXPECT_EQ(CodedRow(row), (std::vector<uint8_t>{0x02, 0, 0xFE, 0x46, 0x01, 0, 0x00}));
  // Too little room is reported, not overrun.
  std::vector<uint8_t> visible(4, 1), pixels(4, 0), out(3);
  EXPECT_EQ(Spr_CodeLine(visible.data(), pixels.data(), 1, 4, out.data(), out.size()), SIZE_MAX);
}

TEST_F(SprFile, UniformThumbnail) {
  // 85 x 65 of one colour: one box, index 0 everywhere, every line 0xFE + 64, 0x29 + 21, 0x00.
  // The box's colour is its sum times the single-precision reciprocal of 5525, which is a little
  // below 1/5525: each channel comes out one below the picture's.
  const uint32_t colour = 0x00A0B0C0;
  std::vector<uint32_t> image(85 * 65, colour);
  std::vector<uint8_t> out(32536, 0xEE);
  const size_t size = Spr_MakeFromImage(image.data(), out.data(), out.size(), 85, 65, 0);
  ASSERT_EQ(size, 1036u + 8 + 65 * 4 + 65 * 88);
  fixtures::ByteWriter want;
  want.U32(0x68);
  want.Bytes(std::vector<uint8_t>{0xBF, 0xAF, 0x9F, 0}.data(), 4);
  for (int i = 1; i < 256; ++i) want.U32(0);
  want.U32(1);
  want.U32(4);
  want.U16(85);
  want.U16(65);
  want.U16(0);
  want.U16(0);
  for (uint32_t y = 0; y < 65; ++y) want.U32(y * 88);
  for (uint32_t y = 0; y < 65; ++y) {
    want.U8(0xFE);
    for (int i = 0; i < 64; ++i) want.U8(0);
    want.U8(0x29);
    for (int i = 0; i < 21; ++i) want.U8(0);
    want.U8(0x00);
  }
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + static_cast<ptrdiff_t>(size)), want.Data());
  EXPECT_EQ(out[size], 0xEE);
}

TEST_F(SprFile, ThumbnailSizesAndRefusals) {
  std::vector<uint32_t> image(16 * 16, 0x00FFFFFF);
  std::vector<uint8_t> out(4096, 0xEE);
  EXPECT_EQ(Spr_MakeFromImage(image.data(), out.data(), out.size(), 1, 16, 0), 0u);
  EXPECT_EQ(Spr_MakeFromImage(image.data(), out.data(), out.size(), 16, 1, 0), 0u);
  EXPECT_EQ(Spr_MakeFromImage(image.data(), out.data(), out.size(), 16, 16, 15), 0u);  // rows overlap
  // An output buffer too small gives 0 and nothing past its end.
  const size_t need = Spr_MakeFromImage(image.data(), out.data(), out.size(), 16, 16, 0);
  ASSERT_GT(need, 1036u);
  for (size_t capacity : {size_t{0}, size_t{1035}, size_t{1036}, need - 1}) {
    std::vector<uint8_t> small(capacity + 8, 0xEE);
    EXPECT_EQ(Spr_MakeFromImage(image.data(), small.data(), capacity, 16, 16, 0), 0u) << capacity;
    for (size_t i = capacity; i < small.size(); ++i) ASSERT_EQ(small[i], 0xEE) << capacity;
  }
  // A stride wider than the picture: only the width x height area counts.
  std::vector<uint32_t> wide(20 * 4, 0x00FF0000);
  for (uint32_t y = 0; y < 4; ++y) {
    for (uint32_t x = 0; x < 4; ++x) wide[y * 20 + x] = 0x0000FF00;
  }
  ASSERT_GT(Spr_MakeFromImage(wide.data(), out.data(), out.size(), 4, 4, 20), 0u);
  EXPECT_EQ(Spr_Histogram()[(0xFF >> 3) * 32], 16u);
  EXPECT_EQ(Spr_Histogram()[(0xFF >> 3) * 1024], 0u);
}

TEST_F(SprFile, MedianCutSplitsByTheWidestChannel) {
  // Red (count 3) and blue (count 1): red and blue ranges tie, so red is the axis; sorted by red,
  // blue comes first and holds the first half of 4 pixels by itself.
  std::vector<uint32_t> histogram(32768, 0);
  const uint32_t red = 31 * 1024, blue = 31;
  histogram[red] = 3;
  histogram[blue] = 1;
  uint8_t palette[256][3] = {};
  ASSERT_EQ(Spr_MedianCut(256, histogram.data(), palette), 2u);
  EXPECT_EQ(palette[0][0], 248);  // blue box: blue, green, red
  EXPECT_EQ(palette[0][2], 0);
  EXPECT_EQ(palette[1][0], 0);
  EXPECT_EQ(palette[1][2], 248);
  EXPECT_EQ(Spr_KeyIndex(blue), 0);
  EXPECT_EQ(Spr_KeyIndex(red), 1);

  // More colours than boxes: every key maps to its nearest made colour, averaged by counts.
  histogram.assign(32768, 0);
  histogram[0] = 1;         // black
  histogram[1] = 3;         // blue 8
  histogram[2] = 4;         // blue 16
  ASSERT_EQ(Spr_MedianCut(2, histogram.data(), palette), 2u);
  // The first box took black and blue 8 (4 >= half of 8): blue = (0 + 3 x 8) / 4 = 6.
  EXPECT_EQ(palette[0][0], 6);
  EXPECT_EQ(palette[1][0], 16);
  EXPECT_EQ(Spr_KeyIndex(0), 0);
  EXPECT_EQ(Spr_KeyIndex(1), 0);
  EXPECT_EQ(Spr_KeyIndex(2), 1);

  // Only the reciprocal is single precision: 25 x 8 times fl(1/25), a little below 1/25, is just
  // under 8 and truncates to 7 (a product rounded to single precision would give 8).
  histogram.assign(32768, 0);
  histogram[1] = 25;
  ASSERT_EQ(Spr_MedianCut(256, histogram.data(), palette), 1u);
  EXPECT_EQ(palette[0][0], 7);

  histogram.assign(32768, 0);
  EXPECT_EQ(Spr_MedianCut(256, histogram.data(), palette), 0u);
}

TEST_F(SprFile, DarkRedIsVisibleWhateverTheDisplay) {
  // The thumbnail image is always x8r8g8b8: a pixel of red 8 shows even when the library runs
  // a 16-bit display.
  SprLibrary lib(false, CPixelFormat(PixelFormatId::R5G6B5));
  ASSERT_EQ(lib.result, kSprOk);
  std::vector<uint32_t> image(2 * 2, 0x00080000);
  std::vector<uint8_t> out(2048);
  const size_t size = Spr_MakeFromImage(image.data(), out.data(), out.size(), 2, 2, 0);
  ASSERT_EQ(size, 1036u + 8 + 2 * 4 + 2 * 4);
  EXPECT_EQ(out[1036 + 16], 0x06);  // two visible pixels
}

// Counts what the library's allocator hands out.
int g_allocations = 0;
bool g_allocFails = false;
std::vector<std::vector<uint8_t>> g_blocks;
void* TestAlloc(uint32_t bytes) {
  ++g_allocations;
  if (g_allocFails) return nullptr;
  g_blocks.emplace_back(bytes);
  return g_blocks.back().data();
}

TEST_F(SprFile, ThumbnailUsesTheGivenAllocator) {
  Spr_SetCpuProbe(testsupport::PentiumIIProbe);
  const uint32_t masks[3] = {0xff, 0xff00, 0xff0000};
  ASSERT_EQ(Spr_InitGDI(kSprVersion, masks, TestAlloc), kSprOk);
  std::vector<uint32_t> image(4 * 4, 0x00FFFFFF);
  std::vector<uint8_t> out(2048);
  g_allocations = 0;
  EXPECT_GT(Spr_MakeFromImage(image.data(), out.data(), out.size(), 4, 4, 0), 1036u);
  EXPECT_EQ(g_allocations, 1);
  g_allocFails = true;
  EXPECT_EQ(Spr_MakeFromImage(image.data(), out.data(), out.size(), 4, 4, 0), size_t{kSprErrMemory});
  g_allocFails = false;
  Spr_FreeDll();
  ASSERT_EQ(Spr_InitGDI(kSprVersion, masks, nullptr), kSprOk);  // no allocator again
  Spr_FreeDll();
  Spr_SetCpuProbe(nullptr);
  g_blocks.clear();
}

TEST_F(SprFile, ThumbnailRoundTripThroughTheLibrary) {
  // A small picture of exact colours with a dark (invisible) border, written as a save thumbnail
  // ("SPRVRAX1" and the body), loaded back and drawn on a 32-bit display.
  const CPixelFormat f(PixelFormatId::X8R8G8B8);
  SprLibrary lib(true, f);
  ASSERT_EQ(lib.result, kSprOk);
  const uint32_t w = 9, h = 7;
  std::vector<uint32_t> image(w * h, 0x00040404);
  const uint32_t colours[] = {0x00F80000, 0x0000F800, 0x000000F8, 0x00808040};
  for (uint32_t y = 1; y + 1 < h; ++y) {
    for (uint32_t x = 1; x + 1 < w; ++x) image[y * w + x] = colours[(x + y) % 4];
  }
  std::vector<uint8_t> body(32536);
  const size_t size = Spr_MakeFromImage(image.data(), body.data(), body.size(), w, h, 0);
  ASSERT_GT(size, 1036u);
  fixtures::ByteWriter file;
  file.Text("SPRVRAX1");
  file.Bytes(body.data(), size);
  const std::string path = testsupport::WriteTempFile(temp, "thumb.spr", file.Data());
  std::vector<uint8_t> bank(size);
  ASSERT_EQ(Spr_LoadBank(path, bank.data(), bank.size()), kSprOk);
  EXPECT_EQ(Spr_GetNb(bank.data()), 1);

  GuardedSurface g(w + 2, h + 2, f);
  g.Fill(0x5A);
  const uint32_t background = g.Get(0, 0);
  const SpriteScreen s = Spr_MakeScreen(g.surface);
  ASSERT_EQ(Spr_Aff(bank.data(), &s, 1, 1, 0), kSprOk);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t c = image[y * w + x];
      const uint32_t want = Spr_PixelVisible(c) ? c : background;
      EXPECT_EQ(g.Get(static_cast<int32_t>(x + 1), static_cast<int32_t>(y + 1)), want) << x << "," << y;
    }
  }
  EXPECT_TRUE(g.Intact());
}

}  // namespace
