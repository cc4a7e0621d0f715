// Tagged memory: the game's large buffers (scripts, name table, scene, log copy) come from here, so
// that live blocks, current bytes and the peak can be reported at shut-down. The tag names the
// caller in the messages.
#pragma once

#include <cstddef>
#include <cstdint>

// A block of `bytes`, not cleared. A refused allocation shows the fatal error box (error 12) and
// gives null; a request for 0 bytes shows the fatal error box (error 9).
void* ZorMemory_Alloc(size_t bytes, const char* tag);
// A block of `bytes` cleared to zero; a refused allocation only logs and gives null.
void* ZorMemory_AllocZero(size_t bytes, const char* tag);
// Releases a block from either allocation; null, or a block this module does not hold, only logs.
void ZorMemory_Free(void* block, const char* tag);
// Logs whether every live block's header is intact.
void ZorMemory_HeapCheck();
// Logs the system memory figures.
void ZorMemory_LogStatus();

struct ZorMemoryCounts {
  int64_t liveBlocks = 0;
  int64_t currentBytes = 0;
  int64_t peakBytes = 0;
};
ZorMemoryCounts ZorMemory_GetCounts();
