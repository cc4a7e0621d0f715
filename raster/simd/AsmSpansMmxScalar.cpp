// The scalar twins spans of the MMX and Pentium II frame (see AsmSpans.h).
#include "raster/simd/AsmSpans.h"

namespace asm_spans {

ZOR_ASM_SPANS(template, Frame::Mmx, false)

}  // namespace asm_spans
