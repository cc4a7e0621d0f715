// Sprite banks: ZorSpr_Aff (the bank looked up by path, its checks, then the library's draw)
// against the bare library call on the same sprite and target, in sprites per second. The ratio of
// the two rates tells what the bank module costs; and 64 shown animation slots drawn into six
// 256 x 256 faces and advanced, in frames per second.
#include <benchmark/benchmark.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <unistd.h>
#include <string>
#include <vector>

#include "app/ZorConfig.h"
#include "app/ZorFile.h"
#include "app/ZorMain.h"
#include "gfx/SprBinding.h"
#include "gfx/SprFile.h"
#include "gfx/Surface.h"
#include "gfx/PixelFormat.h"
#include "panorama/Camera.h"
#include "scenario/wam.h"
#include "tests/support/SprLibrary.h"
#include "tests/writers/ByteWriter.h"
#include "tests/writers/SprWriter.h"
#include "ui/ZorSpr.h"
#include "ui/ZorSpw.h"

namespace {

// A folder of its own, left as the current folder while the benchmarks run.
void EnterScratchFolder() {
  // The static initialiser runs once per process, so later benchmarks find the folder already
  // entered and the settings made. The process id in the name keeps simultaneous runs apart.
  static const bool done = [] {
    const auto folder = std::filesystem::temp_directory_path() / ("zorbench-spr-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::filesystem::current_path(folder);
    ZorConfig_SetDefaults();
    ZorMain_SetEdition("");
    return true;
  }();
  (void)done;
}

fixtures::SprPicture Picture() {
  fixtures::SprPicture p = fixtures::SprPicture::Filled(64, 64, 0);
  for (uint32_t y = 0; y < 64; ++y)
    for (uint32_t x = 0; x < 64; ++x) {
      const int dx = static_cast<int>(x) - 32, dy = static_cast<int>(y) - 32;
      // Pixels closer than 10 to the centre (32, 32) are 0, and the rest carry 0xFF in the top
      // byte. The largest product, 199 * 0x010305 = 0xC958E3, fits in 24 bits and so never
      // disturbs that byte. The corner (0, 0) becomes 0xFF000000, which still differs from the 0
      // of the disc.
      p.At(x, y) = dx * dx + dy * dy < 100 ? 0 : 0xFF000000u | ((x * 3 + y * 5) % 200) * 0x010305u;
    }
  return p;
}

// The surface draws straight into this object's own vector, so pixels must keep its size and
// outlive every draw.
struct Target {
  std::vector<uint32_t> pixels = std::vector<uint32_t>(1024 * 768, 0x00336699);
  CMemorySurface surface;
  Target() {
    surface.Set(1024, 768, CPixelFormat(PixelFormatId::X8R8G8B8), 1024, 0, 1);
    surface.buffer = reinterpret_cast<uint8_t*>(pixels.data());
  }
};

void BM_ZorSprAff(benchmark::State& state) {
  EnterScratchFolder();
  // The same probe is installed in BM_SprAffBare, so the two rates are taken under the same
  // processor answer.
  Spr_SetCpuProbe(testsupport::PentiumIIProbe);
  Target target;
  // ZorSpr_Aff takes no target argument, so the surface has to be set before the first draw.
  ZorSpr_SetSurface(target.surface);
  const CString path = ZorFile_GetSprPath("bench.spr");
  // The bank file must exist before ZorSpr_OpenBank is given its path.
  fixtures::WriteFile(ZorFile_NativePath(ZorFile_GetSprPath("")) + "bench.spr", fixtures::SprBankFile({Picture()}));
  const SprBankHandle bank = ZorSpr_OpenBank(path);
  if (bank.empty()) {
    state.SkipWithError("the bank did not open");
    return;
  }
  int32_t i = 0;
  for (auto _ : state) {
    // The remainders keep the whole 64-pixel sprite on the surface: x stays below 960 and y below
    // 704. At i = 20 the sprite lands at (740, 356); at i = 26, x wraps from 962 to 2.
    ZorSpr_Aff(bank, 0, (i * 37) % (1024 - 64), (i * 53) % (768 - 64), 1.0f);
    ++i;
  }
  benchmark::DoNotOptimize(target.pixels.data());
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("ZorSpr_Aff, opaque 64x64");
  ZorSpr_MainClose();
  Spr_SetCpuProbe(nullptr);
}
BENCHMARK(BM_ZorSprAff);

void BM_SprAffBare(benchmark::State& state) {
  EnterScratchFolder();
  Spr_SetCpuProbe(testsupport::PentiumIIProbe);
  Target target;
  ZorSpr_SetSurface(target.surface);
  // The body is built in memory and prepared once, and the screen description is made once, so the
  // loop times nothing but the library's draw.
  auto body = fixtures::SprBankBody({Picture()});
  Spr_PrepareBody(body.data(), body.size(), false);
  const SpriteScreen screen = Spr_MakeScreen(target.surface);
  int32_t i = 0;
  for (auto _ : state) {
    // Uses the same sequence of positions as BM_ZorSprAff, so that clipping and memory access do
    // not differ between the two rates.
    Spr_Aff(body.data(), &screen, (i * 37) % (1024 - 64), (i * 53) % (768 - 64), 0);
    ++i;
  }
  benchmark::DoNotOptimize(target.pixels.data());
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("Spr_Aff alone, opaque 64x64");
  ZorSpr_MainClose();
  Spr_SetCpuProbe(nullptr);
}
BENCHMARK(BM_SprAffBare);

void BM_SixtyFourSlots(benchmark::State& state) {
  EnterScratchFolder();
  Spr_SetCpuProbe(testsupport::PentiumIIProbe);
  Target target;
  ZorSpr_SetSurface(target.surface);
  // Eight frames whose horizontal origin moves 16 pixels at a time, from 0 to 112, with the same
  // picture stored under entries 0 and 4 of each.
  std::vector<fixtures::SpwFrame> frames;
  for (int i = 0; i < 8; ++i) {
    fixtures::SpwFrame f;
    fixtures::SprPicture p = Picture();
    p.originX = static_cast<uint16_t>(16 * i);
    p.originY = 64;
    f[0] = p;
    f[4] = p;
    frames.push_back(f);
  }
  fixtures::WriteFile(ZorFile_NativePath(ZorFile_GetSpwPath("")) + "abn1001000.SPW", fixtures::SpwBankFile(frames));
  // ZorSpw_load is given the addresses of these records. A deque does not move its elements when
  // it grows at the end, and static storage keeps them alive after the function returns.
  static std::deque<WamAnimation> records;
  static WamPerso perso;
  perso.kind = 1;
  ZorSpw_MainInit();
  for (int i = 0; i < kSpwMaxSlots; ++i) {
    records.emplace_back();
    WamAnimation& a = records.back();
    a.number = i;
    a.vueId = 1;
    a.tail[0] = 1;  // shown
    a.tail[1] = 1;  // animated
    a.tail[2] = 2;  // click: talk
    ZorSpw_load(ZorFile_GetSpwPath("abn1001000.SPW"), &perso, &a);
  }
  ZorSpw_StartPass();
  std::vector<std::vector<uint32_t>> facePixels(6, std::vector<uint32_t>(256 * 256, 0));
  // The faces structure holds plain pointers to these surfaces, and they in turn point into
  // facePixels, so both containers must stay unchanged until the loop is over.
  std::deque<CMemorySurface> faceSurfaces(6);
  ZorSpwFaces faces;
  for (size_t f = 0; f < 6; ++f) {
    faceSurfaces[f].Set(256, 256, CPixelFormat(PixelFormatId::X8R8G8B8), 256, 0, 1);
    faceSurfaces[f].buffer = reinterpret_cast<uint8_t*>(facePixels[f].data());
    faces.surfaces[f] = &faceSurfaces[f];
    faces.visible[f] = {CRectangle(0, 0, 255, 255), 1};
  }
  CCamera view;
  // The same centre, (320, 240), is passed to each ZorSpw_AffSlot call below; change the two
  // together.
  view.SetCenter(320.0f, 240.0f);
  view.SetViewport(CRectangle(0, 0, 639, 479));
  CCubeFaceCamera cube(256);
  for (auto _ : state) {
    // One iteration is one frame: the centre hit is cleared before any slot is drawn, and the
    // animations advance only after all slots are drawn, so every slot in a frame shows the state
    // left by the previous advance.
    ZorSpw_ResetCentreHit();
    for (int i = 0; i < kSpwMaxSlots; ++i) ZorSpw_AffSlot(i, faces, view, cube, 320.0f, 240.0f);
    ZorSpw_Animate();
  }
  benchmark::DoNotOptimize(facePixels[0].data());
  // An item here is a whole frame, not a sprite: 1000 items per second means 64000 slot draws.
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("64 shown slots drawn and advanced, per frame");
  ZorSpw_MainClose();
  ZorSpr_MainClose();
  Spr_SetCpuProbe(nullptr);
}
BENCHMARK(BM_SixtyFourSlots);

}  // namespace
