// Sprites drawn per second on a 1024 x 768 32-bit target (opaque, translucent, zoomed) by both
// builds of our sprite library, and a 1024 x 1024 JPEG decoded by the picture loader against
// libjpeg-turbo alone with the same settings; and the sprite bank loader's check of a bank of many
// sprites ("per_MB": time per MB of body) beside decoding every line of that bank once.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include <jpeglib.h>

#include "gfx/JpegFile.h"
#include "gfx/SprBinding.h"
#include "gfx/SprFile.h"
#include "gfx/Surface.h"
#include "sprlib/SprBank.h"
#include "tests/support/SprLibrary.h"
#include "tests/writers/ByteWriter.h"
#include "tests/writers/JpegWriter.h"
#include "tests/writers/SprWriter.h"

namespace {

// A 64 x 64 sprite of 200 colours with a transparent disc cut out of its middle.
std::vector<uint8_t> SpriteBank() {
  fixtures::SprPicture p = fixtures::SprPicture::Filled(64, 64, 0);
  for (uint32_t y = 0; y < 64; ++y) {
    for (uint32_t x = 0; x < 64; ++x) {
      const int dx = static_cast<int>(x) - 32, dy = static_cast<int>(y) - 32;
      p.At(x, y) = dx * dx + dy * dy < 100 ? 0 : 0xFF000000u | ((x * 3 + y * 5) % 200) * 0x010305u;
    }
  }
  auto body = fixtures::SprBankBody({p});
  Spr_PrepareBody(body.data(), body.size(), false);
  return body;
}

enum class Draw { kOpaque, kTranslucent, kZoomed };

void BM_Sprites(benchmark::State& state) {
  const bool sse2 = state.range(0) != 0;
  const auto how = static_cast<Draw>(state.range(1));
  Spr_SetCpuProbe(sse2 ? testsupport::PentiumIIProbe : testsupport::PentiumMmxProbe);
  const uint32_t masks[3] = {0xff, 0xff00, 0xff0000};
  if (Spr_InitGDI(kSprVersion, masks, nullptr) != kSprOk) {
    state.SkipWithError("the sprite library did not load");
    return;
  }
  const auto bank = SpriteBank();
  std::vector<uint32_t> pixels(1024 * 768, 0x00336699);
  const SpriteScreen screen{reinterpret_cast<uint8_t*>(pixels.data()), 1024, 0, 768, 0, 1024, 4};
  int32_t i = 0;
  for (auto _ : state) {
    const int32_t x = (i * 37) % (1024 - 64), y = (i * 53) % (768 - 64);
    switch (how) {
      case Draw::kOpaque: Spr_Aff(bank.data(), &screen, x, y, 0); break;
      case Draw::kTranslucent: Spr_AffTrs(bank.data(), &screen, x, y, 0, 15); break;
      case Draw::kZoomed: Spr_AffZoom(bank.data(), &screen, x, y, 96, 80, 0); break;
    }
    ++i;
  }
  benchmark::DoNotOptimize(pixels.data());
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(std::string(sse2 ? "spr_p6" : "spr_p5") +
                 (how == Draw::kOpaque ? " opaque 64x64" : how == Draw::kTranslucent ? " translucent 64x64" : " zoomed to 96x80"));
  Spr_FreeDll();
  Spr_SetCpuProbe(nullptr);
}
BENCHMARK(BM_Sprites)->ArgsProduct({{0, 1}, {0, 1, 2}});

// A bank of 2,000 sprites of 48 x 40 (about 3.5 MB), each with its own hole, as the loader checks it.
const std::vector<uint8_t>& ManySprites() {
  static const std::vector<uint8_t> body = [] {
    std::vector<fixtures::SprPicture> pictures;
    for (uint32_t n = 0; n < 2000; ++n) {
      fixtures::SprPicture p = fixtures::SprPicture::Filled(48, 40, 0);
      for (uint32_t y = 0; y < 40; ++y) {
        for (uint32_t x = 0; x < 48; ++x) {
          const bool hole = (x + n) % 48 < 12 && (y + n) % 40 < 10;
          p.At(x, y) = hole ? 0 : 0xFF000000u | ((x * 7 + y * 3 + n) % 250) * 0x010101u;
        }
      }
      pictures.push_back(std::move(p));
    }
    return fixtures::SprBankBody(pictures);
  }();
  return body;
}

void PerMegabyte(benchmark::State& state, size_t bytes) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["per_MB"] = benchmark::Counter(
      static_cast<double>(bytes) / 1e6,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The loader's check of a whole body: every table entry, record and line, and their overlaps.
void BM_BankCheck(benchmark::State& state) {
  const auto& body = ManySprites();
  for (auto _ : state) {
    if (!sprbank::CheckBody(body.data(), body.size(), false)) state.SkipWithError("refused");
  }
  PerMegabyte(state, body.size());
}
BENCHMARK(BM_BankCheck)->Unit(benchmark::kMillisecond);

// Baseline for the check: decoding every line of every sprite once, as drawing them all would.
void BM_BankDecodeEveryLine(benchmark::State& state) {
  const auto& body = ManySprites();
  sprbank::Layout l;
  sprbank::ReadLayout(body.data(), body.size(), l);
  for (auto _ : state) {
    uint64_t visible = 0;
    for (uint32_t n = 0; n < l.count; ++n) {
      sprbank::Record r;
      sprbank::FindSprite(body.data(), body.size(), l, n, r);
      for (uint32_t line = 0; line < r.height; ++line) {
        auto reader = sprbank::LineReader::ForLine(body.data(), body.size(), r, line);
        sprbank::Run run;
        while (reader.Next(run)) visible += run.visible ? run.length : 0;
      }
    }
    benchmark::DoNotOptimize(visible);
  }
  PerMegabyte(state, body.size());
}
BENCHMARK(BM_BankDecodeEveryLine)->Unit(benchmark::kMillisecond);

const std::string& JpegPath() {
  static const std::string path = [] {
    const std::string p = (std::filesystem::temp_directory_path() / "zor_bench_1024.jpg").string();
    fixtures::WriteFile(p, fixtures::JpegFile(1024, 1024, fixtures::JpegTestPicture(1024, 1024)));
    return p;
  }();
  return path;
}

void BM_JpegLoader(benchmark::State& state) {
  CMipMapSurface surface;
  surface.Create(1024, 1024, CPixelFormat(PixelFormatId::B8G8R8), 0, 1);
  for (auto _ : state) {
    if (!LoadJpegToSurface(JpegPath(), surface)) state.SkipWithError("decode failed");
  }
  state.SetItemsProcessed(state.iterations() * 1024 * 1024);
}
BENCHMARK(BM_JpegLoader)->Unit(benchmark::kMillisecond);

void BM_JpegLibjpegAlone(benchmark::State& state) {
  std::vector<uint8_t> out(1024 * 1024 * 3);
  for (auto _ : state) {
    std::FILE* file = std::fopen(JpegPath().c_str(), "rb");
    jpeg_decompress_struct info;
    jpeg_error_mgr err;
    info.err = jpeg_std_error(&err);
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    info.dct_method = JDCT_IFAST;
    info.quantize_colors = FALSE;
    jpeg_start_decompress(&info);
    while (info.output_scanline < info.output_height) {
      JSAMPROW row = out.data() + size_t{info.output_scanline} * 1024 * 3;
      jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_destroy_decompress(&info);
    std::fclose(file);
  }
  benchmark::DoNotOptimize(out.data());
  state.SetItemsProcessed(state.iterations() * 1024 * 1024);
}
BENCHMARK(BM_JpegLibjpegAlone)->Unit(benchmark::kMillisecond);

}  // namespace
