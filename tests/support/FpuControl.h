// Snapshot of the SSE control register and the x87 control word, to show that a routine leaves
// the floating-point environment as it found it.
#pragma once

#include <xmmintrin.h>

#include <cstdint>

struct FpuControlSnapshot {
  uint32_t mxcsr = Mxcsr();
  uint16_t x87 = X87();

  static uint32_t Mxcsr() { return _mm_getcsr(); }
  static uint16_t X87() {
    uint16_t cw = 0;
    asm volatile("fnstcw %0" : "=m"(cw));
    return cw;
  }
  // The control fields only: the sticky exception flags (MXCSR bits 0 to 5) rise with ordinary
  // arithmetic (an inexact result, a division by zero) and are not part of the mode.
  bool Unchanged() const { return ((Mxcsr() ^ mxcsr) & ~0x3Fu) == 0 && X87() == x87; }
};
