// Loading our sprite library for a display format in tests: the portable build (a Pentium MMX is
// presented to the binding) or the SSE2 build (a Pentium II).
#pragma once

#include <cstdint>

#include "gfx/PixelFormat.h"
#include "gfx/SprBinding.h"

namespace testsupport {

inline SprCpuProbe PentiumMmxProbe() {
  SprCpuProbe p;
  p.family = 5;
  p.mmx = true;
  return p;
}

inline SprCpuProbe PentiumIIProbe() {
  SprCpuProbe p;
  p.family = 6;
  p.mmx = true;
  return p;
}

// Loads and initialises one build of the library for a display format; unloads on destruction.
class SprLibrary {
 public:
  SprLibrary(bool sse2Build, const CPixelFormat& format) {
    Spr_SetCpuProbe(sse2Build ? PentiumIIProbe : PentiumMmxProbe);
    const uint32_t masks[3] = {format.blueMask, format.greenMask, format.redMask};
    result = Spr_InitGDI(kSprVersion, masks, nullptr);
  }
  ~SprLibrary() {
    Spr_FreeDll();
    Spr_SetCpuProbe(nullptr);
  }
  SprLibrary(const SprLibrary&) = delete;
  SprLibrary& operator=(const SprLibrary&) = delete;

  int32_t result = -1;
};

}  // namespace testsupport
