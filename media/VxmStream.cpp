#include "media/VxmStream.h"

#include <cstdio>
#include <string>

#include "app/StandIn.h"

namespace {
constexpr const char* kModule = "vxm";
}  // namespace

CVxmStream::CVxmStream() = default;
CVxmStream::~CVxmStream() = default;

void CVxmStream::Open(const CString& name, int32_t bitsPerPixel, bool loop) {
  StandIn_Record(kModule, "CVxmStream::Open(" + name + ", " + std::to_string(bitsPerPixel) + ", " +
                              std::to_string(loop ? 1 : 0) + ")");
}

std::string VxmStream_FrameCall(const CSurface& surface) {
  char address[32];
  std::snprintf(address, sizeof address, "%p", static_cast<const void*>(&surface));
  return std::string("CVxmStream::operator>>(") + address + ")";
}

CVxmStream& CVxmStream::operator>>(CSurface& surface) {
  StandIn_Record(kModule, VxmStream_FrameCall(surface));
  return *this;
}

void CVxmStream::Close() { StandIn_Record(kModule, "CVxmStream::Close()"); }
