// The scalar twins spans of the K6-3D frame (see AsmSpans.h).
#include "raster/simd/AsmSpans.h"

namespace asm_spans {

ZOR_ASM_SPANS(template, Frame::K6, false)

}  // namespace asm_spans
