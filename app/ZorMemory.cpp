#include "app/ZorMemory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "app/ZorDebug.h"
#include "app/ZorError.h"
#include "platform/Platform.h"

namespace {

// Every block carries a header in front of it; the heap check looks for damaged headers.
constexpr uint64_t kHeaderMagic = 0x5A4F524D454D4F52ull;
struct alignas(std::max_align_t) BlockHeader {
  uint64_t magic;
  uint64_t size;
};

// Live blocks by the address handed out, so that a foreign or already freed pointer is never
// read or released. Never destroyed: blocks still live at exit stay reachable.
std::unordered_map<void*, size_t>& LiveBlocks() {
  static auto* blocks = new std::unordered_map<void*, size_t>;
  return *blocks;
}

ZorMemoryCounts g_counts;

void* Allocate(size_t bytes, bool zero) {
  if (bytes > SIZE_MAX - sizeof(BlockHeader)) return nullptr;
  // At least one byte after the header, so that even an empty block is addressed inside itself.
  const size_t total = sizeof(BlockHeader) + (bytes ? bytes : 1);
  void* raw = zero ? std::calloc(1, total) : std::malloc(total);
  if (!raw) return nullptr;
  auto* header = static_cast<BlockHeader*>(raw);
  header->magic = kHeaderMagic;
  header->size = bytes;
  return header + 1;
}

void Count(void* block, size_t bytes) {
  LiveBlocks().emplace(block, bytes);
  ++g_counts.liveBlocks;
  g_counts.currentBytes += static_cast<int64_t>(bytes);
  g_counts.peakBytes = std::max(g_counts.peakBytes, g_counts.currentBytes);
}

}  // namespace

void* ZorMemory_Alloc(size_t bytes, const char* tag) {
  void* block = Allocate(bytes, false);
  if (!block) {
    ZorError_Warning("Memory Full(%s)", tag);
    ZorError_FatalBoxNumber(12);
    return nullptr;
  }
  // Counted first, so that the block is held even while the fatal report ends the program.
  Count(block, bytes);
  if (bytes == 0) {
    ZorError_Warning("Memory allocation of ZERO bytes! (%s)", tag);
    ZorError_FatalBoxNumber(9);
  }
  return block;
}

void* ZorMemory_AllocZero(size_t bytes, const char* tag) {
  void* block = Allocate(bytes, true);
  if (!block) {
    ZorError_Warning("Memory Full (%s)", tag);
    return nullptr;
  }
  Count(block, bytes);
  return block;
}

void ZorMemory_Free(void* block, const char* tag) {
  if (!block) {
    ZorError_Warning("Can't free memory (NULL)");
    return;
  }
  auto& blocks = LiveBlocks();
  const auto it = blocks.find(block);
  if (it == blocks.end()) {
    ZorError_Warning("Can't free memory (%p, %s)", block, tag);
    return;
  }
  --g_counts.liveBlocks;
  g_counts.currentBytes -= static_cast<int64_t>(it->second);
  blocks.erase(it);
  std::free(static_cast<BlockHeader*>(block) - 1);
}

void ZorMemory_HeapCheck() {
  int result = -2;
  for (const auto& [block, bytes] : LiveBlocks()) {
    const BlockHeader* header = static_cast<const BlockHeader*>(block) - 1;
    if (header->magic != kHeaderMagic || header->size != bytes) {
      result = -4;
      break;
    }
  }
  const char* meaning = result == -2 ? "Heap appears to be consistent"
                                     : "Bad node has been found or heap is damaged";
  ZorDebug_Log("Heap Ckeck = %d : %s", result, meaning);
}

void ZorMemory_LogStatus() {
  const platform::MemoryStatus s = platform::QueryMemoryStatus();
  ZorDebug_Log("percent of memory in use    %12lld", static_cast<long long>(s.loadPercent));
  ZorDebug_Log("bytes of physical memory    %12lld", static_cast<long long>(s.totalPhysical));
  ZorDebug_Log("free physical memory bytes  %12lld", static_cast<long long>(s.freePhysical));
  ZorDebug_Log("bytes of paging file        %12lld", static_cast<long long>(s.totalPaging));
  ZorDebug_Log("free bytes of paging file   %12lld", static_cast<long long>(s.freePaging));
  ZorDebug_Log("user bytes of address space %12lld", static_cast<long long>(s.totalVirtual));
  ZorDebug_Log("free user bytes             %12lld", static_cast<long long>(s.freeVirtual));
}

ZorMemoryCounts ZorMemory_GetCounts() { return g_counts; }
