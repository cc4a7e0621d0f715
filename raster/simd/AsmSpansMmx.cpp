// The SSE2 spans of the MMX and Pentium II frame (see AsmSpans.h).
#include "raster/simd/AsmSpans.h"

namespace asm_spans {

ZOR_ASM_SPANS(template, Frame::Mmx, true)

}  // namespace asm_spans
