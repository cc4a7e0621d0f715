// Shared by the sprite and animation bank fuzz targets: a checked body is converted and drawn,
// measured and hit-tested through our sprite library into targets that end exactly where their
// pixels end, so that AddressSanitizer sees any read or write outside.
#pragma once

#include <dlfcn.h>

#include <cstdint>
#include <filesystem>
#include <vector>

#include "gfx/PixelFormat.h"
#include "gfx/SprBinding.h"
#include "gfx/SprFile.h"
#include "tests/support/SprLibrary.h"

namespace sprfuzz {

// libFuzzer keeps counters inside the instrumented library: it must never leave memory, although
// the binding unloads it whenever it switches builds. A reference held here keeps both mapped.
inline void PinLibraries() {
  static const bool pinned = [] {
    const auto dir = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    for (const char* name : {kSprLibraryP5, kSprLibraryP6}) {
      dlopen((dir / name).c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    return true;
  }();
  (void)pinned;
}

// Loads the library build and display format chosen by `selector`, reusing what is loaded.
inline bool Setup(uint8_t selector) {
  PinLibraries();
  static int current = -1;
  const int wanted = selector & 7;
  if (wanted == current) return true;
  const PixelFormatId formats[4] = {PixelFormatId::R5G6B5, PixelFormatId::R5G5B5,
                                    PixelFormatId::R8G8B8, PixelFormatId::X8R8G8B8};
  const CPixelFormat f(formats[wanted & 3]);
  Spr_SetCpuProbe((wanted & 4) ? testsupport::PentiumIIProbe : testsupport::PentiumMmxProbe);
  const uint32_t masks[3] = {f.blueMask, f.greenMask, f.redMask};
  current = Spr_InitGDI(kSprVersion, masks, nullptr) == kSprOk ? wanted : -1;
  return current >= 0;
}

// An input is a selector byte (library build and display format) and a bank body. True when the
// body passed the loader's check and was converted for that format.
inline bool Prepare(const uint8_t* data, size_t size, bool animation, uint8_t& selector,
                    std::vector<uint8_t>& body) {
  if (size < 1) return false;
  selector = data[0];
  // The library reads only checked bodies; it gets exactly the body, nothing after.
  body.assign(data + 1, data + size);
  return Setup(selector) && Spr_PrepareBody(body.data(), body.size(), animation) == kSprOk;
}

// A drawing target whose buffer ends where its last pixel ends.
struct Target {
  Target(uint32_t width, uint32_t height, uint8_t selector) {
    const uint32_t bpp = (selector & 3) == 2 ? 3 : (selector & 3) == 3 ? 4 : 2;
    pixels.assign(size_t{width} * height * bpp, 0x5A);
    screen = SpriteScreen{pixels.data(), static_cast<int32_t>(width), 0, static_cast<int32_t>(height),
                          0, static_cast<int32_t>(width), static_cast<int32_t>(bpp)};
  }
  std::vector<uint8_t> pixels;
  SpriteScreen screen;
};

}  // namespace sprfuzz
