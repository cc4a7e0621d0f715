/*
 * Simulates DirectDraw in ordinary memory, driven by one process-wide machine description that
 * says which drivers, modes, memory budget and scripted refusals programs meet. A display object
 * is created first, takes a cooperative level, sets a mode if exclusive, and then makes surfaces,
 * which it tracks by weak pointers while they point back to it by a raw owner pointer. Drawing
 * reaches a surface's bytes by lock, text context, blit or flip, and a change to the primary is
 * handed to the platform backend as a frame. Losing the foreground or changing the mode marks
 * video-memory surfaces lost, and they refuse drawing until restored. Blits between differing RGB
 * formats, allowed onto a windowed primary, go through a cached conversion kept by the destination
 * surface.
 */
#include "platform/DirectDraw.h"

#include "platform/Messages.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <utility>

namespace platform::dd {

namespace {

constexpr HRESULT E_NOINTERFACE_ = Code(0x80004002u);
// MakeSurface refuses larger sides, which keeps the pitch well inside int32_t: 16384 pixels of 32
// bits are 65536 bytes a row before alignment.
constexpr uint32_t kMaxSide = 16384;

// The simulated display's registries are never destroyed: display objects released while the
// process exits still find them.
std::vector<DirectDraw*>& Objects() {
  // The list holds raw pointers: DirectDrawCreate adds an object and its destructor takes it out,
  // so the walks in NotifyActivation and LoseAllSurfaces meet live objects.
  static auto* objects = new std::vector<DirectDraw*>();
  return *objects;
}

Machine DefaultMachine() {
  Machine machine;
  DriverProfile primary;
  primary.modes = StandardModes();
  Device3D rgb;
  rgb.guid = {0x60, 0x5C, 0x66, 0xA4, 0x73, 0x26, 0xCF, 0x11,
              0xA3, 0x1A, 0x00, 0xAA, 0x00, 0xB9, 0x33, 0x56};
  rgb.description = "Microsoft Direct3D RGB Software Emulation";
  rgb.name = "RGB Emulation";
  primary.devices3D.push_back(rgb);
  machine.drivers.push_back(primary);
  // CreateSurface falls back on this format for the primary, and for surfaces that name no format,
  // while no display mode is set.
  machine.desktopFormat = RgbFormat(32, 0xFF0000, 0xFF00, 0xFF);
  return machine;
}

Machine& MachineSlot() {
  static auto* machine = new Machine(DefaultMachine());
  return *machine;
}

// Palette flags win over bitCount, so an indexed format is sized by its flag whatever its bitCount
// says. Pitches, lock offsets and blits take their depth from here and must agree on it.
uint32_t BitsOf(const PixelFormat& f) {
  if (f.flags & DDPF_PALETTEINDEXED1) return 1;
  if (f.flags & DDPF_PALETTEINDEXED2) return 2;
  if (f.flags & DDPF_PALETTEINDEXED4) return 4;
  if (f.flags & (DDPF_PALETTEINDEXED8 | DDPF_PALETTEINDEXEDTO8)) return 8;
  return f.bitCount;
}

// A depth of 15 is refused: a 5-5-5 format has to be declared with 16 bits, as StandardModes does.
// Surfaces therefore have whole-byte pixels or 1, 2 or 4 bits.
bool SupportedFormat(const PixelFormat& f) {
  if (f.flags & DDPF_FOURCC) return false;
  const uint32_t bits = BitsOf(f);
  return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// Formats that blit pixel for pixel: same depth and layout.
bool SameLayout(const PixelFormat& a, const PixelFormat& b) {
  // The XOR leaves the flags that differ, and of those just the RGB and palette ones count. Other
  // differences, such as an alpha flag, do not stop a plain copy.
  return BitsOf(a) == BitsOf(b) && ((a.flags ^ b.flags) & (DDPF_RGB | kPaletteIndexedFlags)) == 0 &&
         a.rMask == b.rMask && a.gMask == b.gMask && a.bMask == b.bMask;
}

// One channel of an RGB pixel as 8 bits (its top bits repeated into the low ones).
uint32_t Channel8(uint32_t pixel, uint32_t mask) {
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const int width = std::popcount(mask);
  uint32_t v = (pixel & mask) >> shift;
  // A channel wider than a byte keeps its top eight bits.
  if (width >= 8) return v >> (width - 8);
  uint32_t out = 0;
  // Copies of the channel are strung together until they cover eight bits, and the surplus low
  // bits are then shifted out. For a 5-bit value 16 (10000) two rounds give 1000010000, and the
  // shift by 2 leaves 10000100, or 132; the full value 31 gives 255, so white stays white.
  for (int filled = 0; filled < 8; filled += width) out = (out << width) | v;
  return (out >> (((8 + width - 1) / width) * width - 8)) & 0xFF;
}

uint32_t Pack8(uint32_t value8, uint32_t mask) {
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const int width = std::popcount(mask);
  // The inverse of Channel8: a narrow channel keeps the top bits of the byte, so 132 in a 5-bit
  // channel goes back to 132 >> 3 = 16.
  const uint32_t v = width >= 8 ? value8 << (width - 8) : value8 >> (8 - width);
  return (v << shift) & mask;
}

// One pixel converted between RGB formats of 15 to 32 bits, channel by channel.
uint32_t ConvertPixel(uint32_t p, const PixelFormat& from, const PixelFormat& to) {
  // Bits outside the target's three colour masks come out zero, so an alpha or unused byte of the
  // source is not carried over.
  return Pack8(Channel8(p, from.rMask), to.rMask) | Pack8(Channel8(p, from.gMask), to.gMask) |
         Pack8(Channel8(p, from.bMask), to.bMask);
}

// True when each channel of the format is a whole byte of its pixels.
bool ByteChannels(const PixelFormat& f) {
  // The last test also refuses a mask lying beyond the pixel, such as 0xFF000000 in a 24-bit
  // format, whose byte index would point into the next pixel.
  for (const uint32_t mask : {f.rMask, f.gMask, f.bMask})
    if (std::popcount(mask) != 8 || std::countr_zero(mask) % 8 != 0 ||
        std::countr_zero(mask) + 8 > static_cast<int>(BitsOf(f)))
      return false;
  return BitsOf(f) >= 24;
}

}  // namespace

// A conversion between two RGB formats, and the source's pixels as last converted with what they
// became. Each bit of a converted pixel is one bit of the source pixel or zero (channels widen by
// repeating their top bits and narrow by dropping their low ones), so a pixel converts as the OR
// of what each of its bytes converts to: one table of 256 entries per source byte, built once for
// the pair. Formats whose channels are whole bytes (24 and 32 bits) move byte for byte.
struct PixelConversion {
  using Span = void (*)(const PixelConversion& c, uint8_t* out, const uint8_t* in, size_t count);
  // The pair this conversion was prepared for. ConvertFrom compares it with the surfaces' formats
  // and prepares again when either differs.
  PixelFormat from, to;
  Span span = nullptr;
  // One table per source byte, so a 16-bit source fills and reads the first two alone.
  std::array<std::array<uint32_t, 256>, 4> tables{};
  std::array<int8_t, 4> byteFrom{};  // the source byte of each destination byte (-1: zero)
  // The source's shape, its pixels as last converted and those converted; `area` is the part of
  // the source both hold (empty until the first conversion).
  uint32_t width = 0, height = 0;
  // The kept source rows use the source's own pitch, while the converted rows are packed at width
  // times the output pixel size. The two buffers need separate offsets.
  size_t inPitch = 0;
  std::vector<uint8_t> source, converted;
  Rect area;
};

namespace {

// Looks up each source byte in its own table, ORs the results and writes the pixel low byte first.
// A 5-6-5 red pixel 0xF800 is stored as 00 F8; the second table turns F8 into 0xFF0000, and a
// 32-bit x8r8g8b8 target receives 00 00 FF 00.
template <size_t In, size_t Out>
void TableSpan(const PixelConversion& c, uint8_t* out, const uint8_t* in, size_t count) {
  const auto& t = c.tables;
  for (size_t x = 0; x < count; ++x, in += In, out += Out) {
    uint32_t q = t[0][in[0]] | t[1][in[1]];
    if constexpr (In >= 3) q |= t[2][in[2]];
    if constexpr (In >= 4) q |= t[3][in[3]];
    for (size_t b = 0; b < Out; ++b) out[b] = static_cast<uint8_t>(q >> (8 * b));
  }
}

template <size_t In, size_t Out>
void ByteSpan(const PixelConversion& c, uint8_t* out, const uint8_t* in, size_t count) {
  // Copied to a local because out is a byte pointer that may alias the conversion: reading
  // c.byteFrom inside the loop could force a reload after each byte written.
  std::array<int8_t, Out> from{};
  std::copy_n(c.byteFrom.begin(), Out, from.begin());
  for (size_t x = 0; x < count; ++x, in += In, out += Out)
    for (size_t b = 0; b < Out; ++b) out[b] = from[b] < 0 ? uint8_t{0} : in[static_cast<size_t>(from[b])];
}

// 24 and 32 bits with the channels in the same bytes: the pixel's three bytes and a zero fourth.
template <size_t In, size_t Out>
void SameBytesSpan(const PixelConversion&, uint8_t* out, const uint8_t* in, size_t count) {
  for (size_t x = 0; x < count; ++x, in += In, out += Out) {
    out[0] = in[0];
    out[1] = in[1];
    out[2] = in[2];
    if constexpr (Out == 4) out[3] = 0;
  }
}

// Turns the output size, known at run time, into a template instance, so that the loops over
// pixels have fixed byte counts.
template <size_t In>
PixelConversion::Span TableSpanTo(uint32_t outBytes) {
  switch (outBytes) {
    case 2: return TableSpan<In, 2>;
    case 3: return TableSpan<In, 3>;
    default: return TableSpan<In, 4>;
  }
}

void PrepareConversion(PixelConversion& c, const PixelFormat& from, const PixelFormat& to) {
  c.from = from;
  c.to = to;
  // The kept pixels belong to the former pair of formats. Emptying the area makes ConvertFrom
  // convert afresh instead of matching its rows against them.
  c.area = Rect{};
  const uint32_t inBytes = BitsOf(from) / 8, outBytes = BitsOf(to) / 8;
  if (ByteChannels(from) && ByteChannels(to)) {
    c.byteFrom.fill(-1);
    // Records, for each target channel's byte, the source byte that holds the same channel. From
    // 24 to 32 bits with the same masks this gives 0, 1, 2 and -1, the last one written as zero.
    for (const auto& [fromMask, toMask] : {std::pair{from.rMask, to.rMask}, std::pair{from.gMask, to.gMask},
                                          std::pair{from.bMask, to.bMask}})
      c.byteFrom[static_cast<size_t>(std::countr_zero(toMask) / 8)] =
          static_cast<int8_t>(std::countr_zero(fromMask) / 8);
    const bool sameBytes = c.byteFrom[0] == 0 && c.byteFrom[1] == 1 && c.byteFrom[2] == 2;
    // SameBytesSpan serves the two cases where the size changes but the colour bytes stay in
    // place; pairs of equal size go through ByteSpan even when the order is the same.
    if (inBytes == 3) c.span = outBytes == 3 ? ByteSpan<3, 3> : sameBytes ? SameBytesSpan<3, 4> : ByteSpan<3, 4>;
    else c.span = outBytes == 3 ? (sameBytes ? SameBytesSpan<4, 3> : ByteSpan<4, 3>) : ByteSpan<4, 4>;
    return;
  }
  // Converts each byte value at its place in an otherwise zero pixel: 512 conversions for a 16-bit
  // source, 1024 for a 32-bit one. OR-ing the entries gives the whole pixel even when a channel
  // straddles two bytes, as green does in 5-6-5.
  for (uint32_t b = 0; b < inBytes; ++b)
    for (uint32_t v = 0; v < 256; ++v) c.tables[b][v] = ConvertPixel(v << (8 * b), from, to);
  switch (inBytes) {
    case 2: c.span = TableSpanTo<2>(outBytes); break;
    case 3: c.span = TableSpanTo<3>(outBytes); break;
    default: c.span = TableSpanTo<4>(outBytes); break;
  }
}

// Decides which formats Blt may convert. Indexed formats are left out because their pixels are
// palette indices, which channel masks cannot describe.
bool Rgb(const PixelFormat& f) { return (f.flags & DDPF_RGB) && BitsOf(f) >= 15 && (f.flags & kPaletteIndexedFlags) == 0; }

// Rows are padded to the machine's alignment and kept a whole number of pixels long, so that a
// pitch in pixels always describes them.
int32_t PitchFor(uint32_t width, uint32_t bits) {
  const uint64_t rowBits = static_cast<uint64_t>(width) * bits;
  // Rounds up to whole bytes, so five 1-bit pixels still get one byte.
  uint64_t row = (rowBits + 7) / 8;
  // An alignment of 0 counts as 1, since the rounding below divides by it.
  const uint64_t align = std::max<uint32_t>(1, CurrentMachine().pitchAlignment);
  const uint64_t bytesPerPixel = bits >= 8 ? bits / 8 : 1;
  // With 5 pixels of 24 bits and an alignment of 8, the row is 15 bytes and rounds to 16; 16 is
  // not a multiple of 3, so the loop goes on to 24. It ends after fewer steps than a pixel has
  // bytes, because one of that many successive multiples of the alignment divides evenly.
  uint64_t pitch = (row + align - 1) / align * align;
  while (pitch % bytesPerPixel != 0) pitch += align;
  return static_cast<int32_t>(pitch);
}

bool ValidRect(const Rect& r, uint32_t width, uint32_t height) {
  // Right and bottom are exclusive, and an empty rectangle is refused. The signed tests come
  // first, so the casts to unsigned see positive values.
  return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom &&
         static_cast<uint32_t>(r.right) <= width && static_cast<uint32_t>(r.bottom) <= height;
}

// Nearest-pixel scaling of sr onto dr, writing just the part inside clip. Nothing is checked here:
// sr must lie in the source, and clip within both dr and the destination. The mapping starts from
// dr's unclipped corner, so clipping does not shift the picture. Stretching 3 pixels to 6 reads
// columns 0, 0, 1, 1, 2, 2, and a clip that starts at column 2 begins with source column 1.
template <size_t N>
void StretchRows(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch,
                 const Rect& dr, const Rect& sr, const Rect& clip) {
  const int64_t dw = dr.right - dr.left, dh = dr.bottom - dr.top;
  const int64_t sw = sr.right - sr.left, sh = sr.bottom - sr.top;
  const int32_t cw = clip.right - clip.left;
  // Kept between calls: a stretch every frame allocates nothing once the widest row was seen.
  static thread_local std::vector<int32_t> xmap;
  xmap.resize(static_cast<size_t>(cw));
  for (int32_t i = 0; i < cw; ++i)
    xmap[static_cast<size_t>(i)] =
        static_cast<int32_t>(sr.left + (static_cast<int64_t>(clip.left - dr.left + i) * sw) / dw);
  // No source row is -1, so the first row is sampled.
  int64_t previousSy = -1;
  const uint8_t* previousRow = nullptr;
  for (int32_t y = clip.top; y < clip.bottom; ++y) {
    const int64_t sy = sr.top + ((static_cast<int64_t>(y) - dr.top) * sh) / dh;
    uint8_t* out = dst + static_cast<ptrdiff_t>(dstPitch) * y + static_cast<ptrdiff_t>(clip.left) * N;
    // When enlarging, neighbouring output rows often read the same source row; the finished row
    // above is then copied whole instead of being sampled again.
    if (sy == previousSy && previousRow) {
      std::memcpy(out, previousRow, static_cast<size_t>(cw) * N);
    } else {
      const uint8_t* in = src + static_cast<ptrdiff_t>(srcPitch) * sy;
      for (int32_t i = 0; i < cw; ++i)
        std::memcpy(out + static_cast<size_t>(i) * N,
                    in + static_cast<size_t>(xmap[static_cast<size_t>(i)]) * N, N);
    }
    previousSy = sy;
    previousRow = out;
  }
}

}  // namespace

PixelFormat RgbFormat(uint32_t bits, uint32_t r, uint32_t g, uint32_t b) {
  PixelFormat f;
  f.flags = DDPF_RGB;
  f.bitCount = bits;
  f.rMask = r;
  f.gMask = g;
  f.bMask = b;
  return f;
}

std::vector<ModeProfile> StandardModes() {
  // The order matters to SetDisplayMode: a 16-bit mode asked for without an exact format gets the
  // first match, here 5-5-5 rather than 5-6-5.
  const PixelFormat formats[] = {RgbFormat(16, 0x7C00, 0x3E0, 0x1F), RgbFormat(16, 0xF800, 0x7E0, 0x1F),
                                 RgbFormat(24, 0xFF0000, 0xFF00, 0xFF),
                                 RgbFormat(32, 0xFF0000, 0xFF00, 0xFF)};
  const uint32_t sizes[][2] = {{640, 480}, {800, 600}, {1024, 768}};
  std::vector<ModeProfile> modes;
  for (const auto& size : sizes)
    for (const auto& format : formats) modes.push_back({size[0], size[1], format});
  return modes;
}

Machine& CurrentMachine() { return MachineSlot(); }
// Assigns into the same Machine object, so a reference from CurrentMachine stays valid. References
// to its drivers or modes may not, which is why display objects keep a driver index.
void ResetMachine() { MachineSlot() = DefaultMachine(); }

// Regaining the foreground restores nothing: the surfaces stay lost until the program calls
// Restore or RestoreAllSurfaces.
void NotifyActivation(bool active) {
  if (active) return;
  // Leaving the foreground takes full-screen exclusive mode away, and with it the display
  // memory of the exclusive object.
  for (DirectDraw* object : Objects()) {
    // A windowed object keeps its surfaces when the program goes to the background.
    if (!object->Exclusive()) continue;
    for (auto& weak : object->surfaces_)
      if (auto surface = weak.lock())
        if (surface->videoMemory_) surface->lost_ = true;
  }
}

// Unlike NotifyActivation, this strikes windowed and exclusive objects alike. Surfaces in system
// memory are spared, and the pixels themselves are not cleared.
void LoseAllSurfaces() {
  for (DirectDraw* object : Objects())
    for (auto& weak : object->surfaces_)
      if (auto surface = weak.lock())
        if (surface->videoMemory_) surface->lost_ = true;
}

void InstalledVersion(uint32_t* version, uint32_t* platformId) {
  if (version) *version = CurrentMachine().directXVersion;
  if (platformId) *platformId = 2;
}

HRESULT DirectDrawEnumerate(
    const std::function<bool(const Guid*, const std::string&, const std::string&)>& driver,
    uint32_t) {
  // A copy: the callback may change nothing of ours, but it must not see a list that moves.
  const std::vector<DriverProfile> drivers = CurrentMachine().drivers;
  // A driver without a GUID is announced with a null pointer, the same value that selects it in
  // DirectDrawCreate. A false answer ends the listing, which still counts as a success.
  for (const DriverProfile& d : drivers)
    if (!driver(d.hasGuid ? &d.guid : nullptr, d.description, d.name)) break;
  return DD_OK;
}

// A null guid picks the first driver that has none. The output is emptied before the search, so a
// failure leaves no former object in it.
HRESULT DirectDrawCreate(const Guid* guid, std::shared_ptr<DirectDraw>* out) {
  if (!out) return DDERR_INVALIDPARAMS;
  out->reset();
  const auto& drivers = CurrentMachine().drivers;
  for (size_t i = 0; i < drivers.size(); ++i) {
    const DriverProfile& d = drivers[i];
    const bool match = guid ? (d.hasGuid && d.guid == *guid) : !d.hasGuid;
    if (!match) continue;
    if (!d.creatable) return DDERR_GENERIC;
    std::shared_ptr<DirectDraw> object(new DirectDraw);
    object->driverIndex_ = i;
    Objects().push_back(object.get());
    *out = std::move(object);
    return DD_OK;
  }
  return DDERR_INVALIDDIRECTDRAWGUID;
}

// ---- Palette and clipper ----

HRESULT Palette::SetEntries(uint32_t, uint32_t start, uint32_t count, const PaletteEntry* entries) {
  // The count is compared with the room left rather than added to start, a sum that could wrap. In
  // a palette of 256, start 250 with count 10 is refused since 6 entries remain, while start 256
  // with count 0 passes and copies nothing.
  if (!entries || start > entries_.size() || count > entries_.size() - start)
    return DDERR_INVALIDPARAMS;
  std::copy(entries, entries + count, entries_.begin() + start);
  return DD_OK;
}

HRESULT Palette::GetEntries(uint32_t, uint32_t start, uint32_t count, PaletteEntry* entries) const {
  if (!entries || start > entries_.size() || count > entries_.size() - start)
    return DDERR_INVALIDPARAMS;
  std::copy(entries_.begin() + start, entries_.begin() + start + count, entries);
  return DD_OK;
}

// The handle is stored but Blt does not consult it: having a clipper at all is what makes a blit
// clip to the surface instead of failing.
HRESULT Clipper::SetHWnd(uint32_t, WindowHandle window) {
  window_ = window;
  return DD_OK;
}

// ---- Direct3D ----

HRESULT Direct3D::EnumDevices(
    const std::function<bool(const Guid*, const std::string&, const std::string&,
                             const DeviceDesc3D*, const DeviceDesc3D*)>& device) const {
  // A null description tells the callback that the device has no hardware or no software side. As
  // with the drivers, a false answer stops the listing.
  for (const Device3D& d : devices_)
    if (!device(d.hasGuid ? &d.guid : nullptr, d.description, d.name,
                d.hasHardwareDesc ? &d.hardware : nullptr, d.hasSoftwareDesc ? &d.software : nullptr))
      break;
  return DD_OK;
}

// ---- DirectDraw ----

DirectDraw::~DirectDraw() {
  // Surfaces may outlive their display object. With the owner cleared, their calls answer
  // DDERR_INVALIDOBJECT and their destructor does not reach back into freed memory.
  for (auto& weak : surfaces_)
    if (auto surface = weak.lock()) surface->owner_ = nullptr;
  auto& objects = Objects();
  objects.erase(std::remove(objects.begin(), objects.end(), this), objects.end());
}

HRESULT DirectDraw::GetCaps(Caps* hardware, Caps* emulation) const {
  const auto& drivers = CurrentMachine().drivers;
  // The index is checked because the machine may have been replaced by one with fewer drivers
  // since this object was created.
  const bool windowed =
      driverIndex_ < drivers.size() ? drivers[driverIndex_].canRenderWindowed : false;
  if (hardware) {
    *hardware = Caps{};
    if (windowed) hardware->caps2 |= DDCAPS2_CANRENDERWINDOWED;
  }
  if (emulation) *emulation = Caps{};
  return DD_OK;
}

// Exclusive() alone says nothing about the foreground. Restore needs this stricter test, so that a
// full-screen program in the background cannot take its surfaces back.
bool DirectDraw::ExclusiveHeld() const { return Exclusive() && platform::AppActive(); }

HRESULT DirectDraw::SetCooperativeLevel(WindowHandle window, uint32_t flags) {
  const bool exclusive = (flags & DDSCL_EXCLUSIVE) != 0;
  const bool fullscreen = (flags & DDSCL_FULLSCREEN) != 0;
  const bool normal = (flags & DDSCL_NORMAL) != 0;
  // Two combinations pass: normal alone, or exclusive together with full screen. Either half of
  // the second without the other is refused, and so is a call that names no level.
  if (exclusive != fullscreen || (normal && exclusive) || (!normal && !exclusive))
    return DDERR_INVALIDPARAMS;
  if (exclusive && window == 0) return DDERR_NOHWND;
  // Back at the normal level the mode no longer applies, and new surfaces take the desktop's
  // format again.
  if (!exclusive) modeSet_ = false;
  cooperativeFlags_ = flags;
  window_ = window;
  return DD_OK;
}

HRESULT DirectDraw::SetDisplayMode(uint32_t width, uint32_t height, uint32_t bitsPerPixel,
                                   uint32_t refreshRate, uint32_t, const PixelFormat* exact) {
  if (!Exclusive()) return DDERR_NOEXCLUSIVEMODE;
  const auto& drivers = CurrentMachine().drivers;
  if (driverIndex_ >= drivers.size()) return DDERR_INVALIDOBJECT;
  const ModeProfile* found = nullptr;
  // An exact format wins wherever it stands in the list; failing that, the first mode of the right
  // size and depth is taken, even when an exact format was asked for and not found.
  for (const ModeProfile& m : drivers[driverIndex_].modes) {
    if (m.width != width || m.height != height || m.format.bitCount != bitsPerPixel) continue;
    if (exact && m.format == *exact) {
      found = &m;
      break;
    }
    if (!found) found = &m;
  }
  if (!found) return DDERR_INVALIDMODE;
  // Has to be worked out before mode_ is overwritten. Setting the same size and format again
  // leaves the surfaces usable, and a new refresh rate alone does not count as a change.
  const bool changed = !modeSet_ || mode_.width != width || mode_.height != height ||
                       !(mode_.pixelFormat == found->format);
  mode_ = SurfaceDesc{};
  mode_.flags = DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT | DDSD_REFRESHRATE;
  mode_.width = width;
  mode_.height = height;
  mode_.pixelFormat = found->format;
  mode_.pitch = PitchFor(width, found->format.bitCount);
  mode_.refreshRate = refreshRate ? refreshRate : 60;
  modeSet_ = true;
  if (changed)
    for (auto& weak : surfaces_)
      if (auto surface = weak.lock())
        if (surface->videoMemory_) surface->lost_ = true;
  return DD_OK;
}

HRESULT DirectDraw::RestoreDisplayMode() {
  // Neither the cooperative level nor the existing surfaces change; what changes is the format
  // that later surfaces get by default.
  modeSet_ = false;
  return DD_OK;
}

HRESULT DirectDraw::EnumDisplayModes(uint32_t,
                                     const std::function<bool(const SurfaceDesc&)>& mode) const {
  const auto& drivers = CurrentMachine().drivers;
  if (driverIndex_ >= drivers.size()) return DDERR_INVALIDOBJECT;
  // A copy, so that a callback which alters the machine does not disturb the loop.
  const DriverProfile driver = drivers[driverIndex_];
  for (const ModeProfile& m : driver.modes)
    for (uint32_t rate = 0; rate < std::max<uint32_t>(1, driver.refreshRates); ++rate) {
      SurfaceDesc desc;
      desc.flags = DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT | DDSD_REFRESHRATE;
      desc.width = m.width;
      desc.height = m.height;
      desc.pitch = PitchFor(m.width, m.format.bitCount);
      // Three refresh rates are listed as 60, 75 and 90. A driver with a count of 0 still has its
      // modes listed once, at 60.
      desc.refreshRate = 60 + 15 * rate;
      desc.pixelFormat = m.format;
      if (!mode(desc)) return DD_OK;
    }
  return DD_OK;
}

HRESULT DirectDraw::MakeSurface(uint32_t caps, uint32_t width, uint32_t height,
                                const PixelFormat& format, std::shared_ptr<Surface>* out) {
  if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) return DDERR_INVALIDPARAMS;
  if (!SupportedFormat(format)) return DDERR_INVALIDPIXELFORMAT;
  const int32_t pitch = PitchFor(width, BitsOf(format));
  const uint64_t bytes = static_cast<uint64_t>(pitch) * height;
  // Primary, back and flipping surfaces count as video memory even when the caller did not ask for
  // it; this decides both the budget and whether the surface can be lost.
  const bool video = (caps & (DDSCAPS_VIDEOMEMORY | DDSCAPS_PRIMARYSURFACE | DDSCAPS_BACKBUFFER |
                              DDSCAPS_FLIP)) != 0;
  if (video) {
    uint64_t used = 0;
    for (auto& weak : surfaces_)
      if (auto surface = weak.lock())
        if (surface->videoMemory_) used += surface->memory_.size();
    const uint64_t budget = CurrentMachine().videoMemoryBytes;
    // The first test keeps the subtraction from wrapping when the budget was lowered below what is
    // already in use. With a budget of 1000 and 700 used, 300 bytes still fit and 301 do not.
    if (used > budget || bytes > budget - used) return DDERR_OUTOFVIDEOMEMORY;
  }
  std::shared_ptr<Surface> surface(new Surface);
  surface->owner_ = this;
  surface->caps_ = caps | (video ? DDSCAPS_VIDEOMEMORY : DDSCAPS_SYSTEMMEMORY);
  surface->videoMemory_ = video;
  surface->width_ = width;
  surface->height_ = height;
  surface->pitch_ = pitch;
  surface->format_ = format;
  surface->memory_.assign(static_cast<size_t>(bytes), 0);
  // Forget surfaces that are gone before adding one.
  surfaces_.erase(std::remove_if(surfaces_.begin(), surfaces_.end(),
                                 [](const std::weak_ptr<Surface>& w) { return w.expired(); }),
                  surfaces_.end());
  // Held weakly: the caller's pointer decides how long the surface lives, and its memory leaves
  // the budget once it is gone.
  surfaces_.push_back(surface);
  *out = std::move(surface);
  return DD_OK;
}

void DirectDraw::Forget(Surface* surface) {
  // Called from the surface's destructor, so that a new primary can be created once the old one is
  // released.
  if (primary_ == surface) primary_ = nullptr;
}

HRESULT DirectDraw::CreateSurface(const SurfaceDesc& desc, std::shared_ptr<Surface>* out) {
  if (!out) return DDERR_INVALIDPARAMS;
  out->reset();
  const uint32_t caps = (desc.flags & DDSD_CAPS) ? desc.caps : 0;
  const PixelFormat displayFormat = modeSet_ ? mode_.pixelFormat : CurrentMachine().desktopFormat;
  if (caps & DDSCAPS_PRIMARYSURFACE) {
    if (cooperativeFlags_ == 0) return DDERR_NOCOOPERATIVELEVELSET;
    // primary_ is a raw pointer that Forget clears, so releasing the old primary is enough to pass
    // here.
    if (primary_) return DDERR_PRIMARYSURFACEALREADYEXISTS;
    uint32_t width = 0, height = 0;
    if (Exclusive()) {
      if (!modeSet_) return DDERR_NOEXCLUSIVEMODE;
      width = mode_.width;
      height = mode_.height;
    } else {
      const ClientArea area = Current().GetClientArea();
      // A client area of zero size, as a minimised window may have, still gives a primary of at
      // least one pixel a side, since MakeSurface refuses zero.
      width = static_cast<uint32_t>(std::max(area.width, 1));
      height = static_cast<uint32_t>(std::max(area.height, 1));
    }
    uint32_t backBuffers = 0;
    if (caps & DDSCAPS_FLIP) {
      // A flipping primary has to be complex and give a back buffer count above zero; the level
      // and the driver's limit are checked after that.
      if (!(caps & DDSCAPS_COMPLEX) || !(desc.flags & DDSD_BACKBUFFERCOUNT) ||
          desc.backBufferCount == 0)
        return DDERR_INVALIDCAPS;
      if (!Exclusive()) return DDERR_NOEXCLUSIVEMODE;
      const uint32_t most = CurrentMachine().drivers[driverIndex_].maxBackBuffers;
      if (most == 0) return DDERR_NOFLIPHW;
      if (desc.backBufferCount > most) return DDERR_OUTOFVIDEOMEMORY;
      backBuffers = desc.backBufferCount;
    }
    std::shared_ptr<Surface> front;
    HRESULT hr = MakeSurface(caps | (backBuffers ? DDSCAPS_FRONTBUFFER : 0), width, height,
                             displayFormat, &front);
    if (Failed(hr)) return hr;
    if (backBuffers) {
      for (uint32_t i = 0; i < backBuffers; ++i) {
        std::shared_ptr<Surface> back;
        // The first back buffer alone gets the BACKBUFFER cap, so a search for that cap finds it
        // next to the front. The others keep FLIP, which still places them in video memory.
        const uint32_t backCaps =
            (caps & ~(DDSCAPS_PRIMARYSURFACE | DDSCAPS_COMPLEX)) | (i == 0 ? DDSCAPS_BACKBUFFER : 0);
        hr = MakeSurface(backCaps, width, height, displayFormat, &back);
        if (Failed(hr)) {
          front->chain_.clear();
          return hr;
        }
        // The front owns its back buffers, and they refer to it weakly, since owning pointers both
        // ways would keep the chain alive for good.
        back->front_ = front;
        front->chain_.push_back(back);
      }
    }
    // Set once the whole chain exists, so that a failed attempt does not block the next one.
    primary_ = front.get();
    *out = std::move(front);
    return DD_OK;
  }
  if (!(desc.flags & DDSD_WIDTH) || !(desc.flags & DDSD_HEIGHT)) return DDERR_INVALIDPARAMS;
  const PixelFormat format = (desc.flags & DDSD_PIXELFORMAT) ? desc.pixelFormat : displayFormat;
  if ((caps & DDSCAPS_VIDEOMEMORY) && (caps & DDSCAPS_SYSTEMMEMORY)) return DDERR_INVALIDCAPS;
  return MakeSurface(caps, desc.width, desc.height, format, out);
}

HRESULT DirectDraw::CreatePalette(uint32_t caps, const PaletteEntry* entries,
                                  std::shared_ptr<Palette>* out) {
  if (!out) return DDERR_INVALIDPARAMS;
  out->reset();
  size_t count = 0;
  // The smallest depth named wins if several flags are given. The caller's array, when there is
  // one, must hold that many entries; without it the palette starts zeroed.
  if (caps & DDPCAPS_1BIT) count = 2;
  else if (caps & DDPCAPS_2BIT) count = 4;
  else if (caps & DDPCAPS_4BIT) count = 16;
  else if (caps & DDPCAPS_8BIT) count = 256;
  if (count == 0) return DDERR_INVALIDPARAMS;
  auto palette = std::make_shared<Palette>();
  palette->caps_ = caps;
  palette->entries_.assign(count, PaletteEntry{});
  if (entries) std::copy(entries, entries + count, palette->entries_.begin());
  *out = std::move(palette);
  return DD_OK;
}

HRESULT DirectDraw::CreateClipper(uint32_t, std::shared_ptr<Clipper>* out) {
  if (!out) return DDERR_INVALIDPARAMS;
  *out = std::make_shared<Clipper>();
  return DD_OK;
}

// The refusal counters let a machine script failures, and each refusal uses one up: with
// normalRefusals at 2, a windowed program is refused twice and accepted the third time. Being in
// the background refuses an exclusive program without touching its counter.
HRESULT DirectDraw::TestCooperativeLevel() {
  Machine& machine = CurrentMachine();
  if (cooperativeFlags_ == 0) return DDERR_NOCOOPERATIVELEVELSET;
  if (Exclusive()) {
    if (!platform::AppActive()) return DDERR_NOEXCLUSIVEMODE;
    if (machine.exclusiveRefusals > 0) {
      --machine.exclusiveRefusals;
      return DDERR_NOEXCLUSIVEMODE;
    }
    return DD_OK;
  }
  if (machine.normalRefusals > 0) {
    --machine.normalRefusals;
    return machine.normalRefusalCode;
  }
  return DD_OK;
}

HRESULT DirectDraw::RestoreAllSurfaces() {
  HRESULT result = DD_OK;
  for (auto& weak : surfaces_)
    if (auto surface = weak.lock()) {
      const HRESULT hr = surface->Restore();
      // A failure does not stop the loop: the remaining surfaces are still tried, and the first
      // error is the one returned.
      if (Failed(hr) && !Failed(result)) result = hr;
    }
  return result;
}

HRESULT DirectDraw::QueryDirect3D(std::shared_ptr<Direct3D>* out) {
  if (!out) return DDERR_INVALIDPARAMS;
  out->reset();
  const auto& drivers = CurrentMachine().drivers;
  if (driverIndex_ >= drivers.size() || !drivers[driverIndex_].hasDirect3D) return E_NOINTERFACE_;
  auto d3d = std::make_shared<Direct3D>();
  d3d->devices_ = drivers[driverIndex_].devices3D;
  *out = std::move(d3d);
  return DD_OK;
}

// ---- Surface ----

Surface::~Surface() {
  if (owner_) owner_->Forget(this);
}

HRESULT Surface::CheckUsable() const {
  // A missing owner is reported before a loss, since restoring can cure a loss but not the end of
  // the display object.
  if (!owner_) return DDERR_INVALIDOBJECT;
  if (lost_) return DDERR_SURFACELOST;
  return DD_OK;
}

HRESULT Surface::IsLost() const { return lost_ ? DDERR_SURFACELOST : DD_OK; }

HRESULT Surface::Restore() {
  if (!owner_) return DDERR_INVALIDOBJECT;
  if (!lost_) return DD_OK;
  Machine& machine = CurrentMachine();
  // Reached by lost surfaces alone, so restoring a sound one does not use up a scripted refusal.
  if (machine.restoreRefusals > 0) {
    --machine.restoreRefusals;
    return DDERR_WRONGMODE;
  }
  if (owner_->Exclusive() && !owner_->ExclusiveHeld()) return DDERR_NOEXCLUSIVEMODE;
  lost_ = false;
  // Restoring the front brings its back buffers back too. The marks are all that change: the bytes
  // in memory_ are left as they were.
  for (auto& member : chain_) member->lost_ = false;
  return DD_OK;
}

HRESULT Surface::GetSurfaceDesc(SurfaceDesc* desc) const {
  if (!desc) return DDERR_INVALIDPARAMS;
  if (!owner_) return DDERR_INVALIDOBJECT;
  *desc = SurfaceDesc{};
  desc->flags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT;
  desc->caps = caps_;
  desc->width = width_;
  desc->height = height_;
  desc->pitch = pitch_;
  desc->pixelFormat = format_;
  if (!chain_.empty()) {
    desc->flags |= DDSD_BACKBUFFERCOUNT;
    desc->backBufferCount = static_cast<uint32_t>(chain_.size());
  }
  return DD_OK;
}

HRESULT Surface::Lock(const Rect* rect, SurfaceDesc* desc, uint32_t) {
  if (!desc) return DDERR_INVALIDPARAMS;
  HRESULT hr = CheckUsable();
  if (Failed(hr)) return hr;
  if (locked_) return DDERR_SURFACEBUSY;
  size_t offset = 0;
  if (rect) {
    if (!ValidRect(*rect, width_, height_)) return DDERR_INVALIDRECT;
    const uint32_t bits = BitsOf(format_);
    // The address of the rectangle's first pixel: at left 10, top 2 on a 16-bit surface with a
    // pitch of 1280, it is 2 * 1280 + 10 * 16 / 8 = 2580. The whole surface is locked all the
    // same.
    offset = static_cast<size_t>(rect->top) * static_cast<size_t>(pitch_) +
             static_cast<size_t>(rect->left) * bits / 8;
  }
  // Resets the whole description, so the surface flag and pointer have to be set after it.
  GetSurfaceDesc(desc);
  desc->flags |= DDSD_LPSURFACE;
  desc->surface = memory_.data() + offset;
  locked_ = true;
  return DD_OK;
}

HRESULT Surface::Unlock(const Rect*) {
  if (!owner_) return DDERR_INVALIDOBJECT;
  // A lock taken by GetDC is not released here; it needs ReleaseDC. Loss is not an error, so a
  // surface lost while locked can still be unlocked, though it is not presented.
  if (!locked_ || dcOut_) return DDERR_NOTLOCKED;
  locked_ = false;
  if (IsPrimary() && !lost_) Present();
  return DD_OK;
}

// Checks both surfaces, takes a scripted result if there is one, maps the destination into surface
// coordinates, clips it, then fills, copies or stretches. A destination of another size than the
// source scales the picture.
HRESULT Surface::Blt(const Rect* destRect, Surface* source, const Rect* sourceRect, uint32_t flags,
                     const BltFx* fx) {
  HRESULT hr = CheckUsable();
  if (Failed(hr)) return hr;
  if (locked_) return DDERR_SURFACEBUSY;
  const bool fill = (flags & DDBLT_COLORFILL) != 0;
  if (fill && !fx) return DDERR_INVALIDPARAMS;
  if (!fill) {
    if (!source) return DDERR_INVALIDPARAMS;
    hr = source->CheckUsable();
    if (Failed(hr)) return hr;
    if (source->locked_) return DDERR_SURFACEBUSY;
    // The desktop shows a window's picture whatever its format: a blit onto the primary of a
    // windowed program converts.
    const bool onDesktop = IsPrimary() && owner_ && !owner_->Exclusive();
    if (!SameLayout(format_, source->format_) && !(onDesktop && Rgb(format_) && Rgb(source->format_)))
      return DDERR_INVALIDPIXELFORMAT;
    // The copy loops address whole bytes, so 1, 2 and 4-bit surfaces cannot be blitted.
    if (BitsOf(format_) < 8) return DDERR_UNSUPPORTED;
  }
  auto& scripted = CurrentMachine().blitResults;
  // Consumes one result per blit, except that DDBLT_WAIT skips the still-drawing ones as if it had
  // waited. With still-drawing and then DD_OK queued, a waiting blit takes both and draws; one
  // that does not wait fails, and its retry takes the DD_OK.
  while (!scripted.empty()) {
    const HRESULT next = scripted.front();
    scripted.pop_front();
    if (next == DDERR_WASSTILLDRAWING && (flags & DDBLT_WAIT)) continue;
    if (Failed(next)) return next;
    break;
  }

  // The primary surface of a windowed program lies on the desktop: its rectangles are in desktop
  // coordinates, and the clipper keeps the blit inside the window's client area.
  int32_t originX = 0, originY = 0;
  Rect bounds{0, 0, static_cast<int32_t>(width_), static_cast<int32_t>(height_)};
  const bool desktop = IsPrimary() && owner_ && !owner_->Exclusive();
  ClientArea area;
  if (desktop) {
    area = Current().GetClientArea();
    originX = area.x;
    originY = area.y;
  }
  Rect dr = destRect ? *destRect
                     : Rect{originX, originY, originX + static_cast<int32_t>(width_),
                            originY + static_cast<int32_t>(height_)};
  // For a window whose client area starts at 100, 50, a desktop rectangle from x 100 to 740
  // becomes 0 to 640. On other surfaces the origin is zero and nothing moves.
  dr.left -= originX;
  dr.right -= originX;
  dr.top -= originY;
  dr.bottom -= originY;
  // The window may be resized from outside (a tiling window manager, the user): its client area
  // still shows the whole primary, which the backend scales to it with its aspect kept. So a
  // rectangle of the client area is one of the primary scaled by their sizes' ratio.
  if (desktop && area.width > 0 && area.height > 0 &&
      (area.width != static_cast<int>(width_) || area.height != static_cast<int>(height_))) {
    const auto scale = [](int32_t v, int64_t to, int64_t from) {
      // Multiplied in 64 bits and clamped, so extreme coordinates cannot overflow. With a
      // 640-pixel primary shown in a client area 1280 wide, x 1280 becomes 1280 * 640 / 1280 =
      // 640.
      return static_cast<int32_t>(std::clamp<int64_t>(int64_t{v} * to / from, INT32_MIN, INT32_MAX));
    };
    dr.left = scale(dr.left, width_, area.width);
    dr.right = scale(dr.right, width_, area.width);
    dr.top = scale(dr.top, height_, area.height);
    dr.bottom = scale(dr.bottom, height_, area.height);
  }
  if (dr.left >= dr.right || dr.top >= dr.bottom) return DDERR_INVALIDRECT;
  // dr stays whole as the basis of the scale and of the source offsets, while clip bounds what is
  // written.
  Rect clip = dr;
  if (clipper_ || desktop) {
    clip.left = std::max(clip.left, bounds.left);
    clip.top = std::max(clip.top, bounds.top);
    clip.right = std::min(clip.right, bounds.right);
    clip.bottom = std::min(clip.bottom, bounds.bottom);
    // Drawing wholly outside succeeds without touching a pixel. Without a clipper, and off the
    // desktop, a rectangle that leaves the surface is an error instead.
    if (clip.left >= clip.right || clip.top >= clip.bottom) return DD_OK;  // nothing visible
  } else if (!ValidRect(dr, width_, height_)) {
    return DDERR_INVALIDRECT;
  }

  const uint32_t bits = BitsOf(format_);
  const size_t bytesPerPixel = bits / 8;
  if (fill) {
    if (bits < 8) return DDERR_UNSUPPORTED;
    uint8_t pixel[4];
    // Pixels are stored low byte first, so a 16-bit fill uses the first two bytes of the colour
    // and a 24-bit one the first three.
    for (size_t i = 0; i < 4; ++i) pixel[i] = static_cast<uint8_t>(fx->fillColor >> (8 * i));
    const size_t rowBytes = static_cast<size_t>(clip.right - clip.left) * bytesPerPixel;
    uint8_t* first = memory_.data() + static_cast<size_t>(clip.top) * static_cast<size_t>(pitch_) +
                     static_cast<size_t>(clip.left) * bytesPerPixel;
    if (fx->fillColor == 0) {
      std::memset(first, 0, rowBytes);
    } else {
      for (size_t x = 0; x < rowBytes; x += bytesPerPixel) std::memcpy(first + x, pixel, bytesPerPixel);
    }
    // The first row serves as the pattern for the rows under it.
    for (int32_t y = clip.top + 1; y < clip.bottom; ++y)
      std::memcpy(first + static_cast<size_t>(y - clip.top) * static_cast<size_t>(pitch_), first, rowBytes);
  } else {
    const Rect sr = sourceRect ? *sourceRect
                               : Rect{0, 0, static_cast<int32_t>(source->width_),
                                      static_cast<int32_t>(source->height_)};
    if (!ValidRect(sr, source->width_, source->height_)) return DDERR_INVALIDRECT;
    const uint8_t* src = source->memory_.data();
    size_t srcPitch = static_cast<size_t>(source->pitch_);
    // Compares the rectangles before clipping: a clipped copy is still a copy, not a stretch.
    const bool sameSize = sr.right - sr.left == dr.right - dr.left && sr.bottom - sr.top == dr.bottom - dr.top;
    if (!SameLayout(format_, source->format_)) {
      // Only the source pixels this blit reads are converted.
      Rect read;
      if (sameSize) {
        read = Rect{sr.left + (clip.left - dr.left), sr.top + (clip.top - dr.top), 0, 0};
        read.right = read.left + (clip.right - clip.left);
        read.bottom = read.top + (clip.bottom - clip.top);
      } else {
        const int64_t dw = dr.right - dr.left, dh = dr.bottom - dr.top;
        const int64_t sw = sr.right - sr.left, sh = sr.bottom - sr.top;
        // The same mapping as StretchRows, taken at the first and last visible pixel, so the
        // converted area covers what the stretch reads. Doubling 320 columns to 640 with the clip
        // ending at 101, the last pixel 100 reads column 50, and read.right is 51.
        read.left = static_cast<int32_t>(sr.left + (int64_t{clip.left} - dr.left) * sw / dw);
        read.right = static_cast<int32_t>(sr.left + (int64_t{clip.right} - 1 - dr.left) * sw / dw + 1);
        read.top = static_cast<int32_t>(sr.top + (int64_t{clip.top} - dr.top) * sh / dh);
        read.bottom = static_cast<int32_t>(sr.top + (int64_t{clip.bottom} - 1 - dr.top) * sh / dh + 1);
      }
      src = ConvertFrom(*source, read);
      // The converted picture keeps the source's coordinates, so sr still applies, but its rows
      // are packed at this surface's pixel size and the source's pitch no longer fits.
      srcPitch = static_cast<size_t>(source->width_) * bytesPerPixel;
    }
    uint8_t* dst = memory_.data();
    if (sameSize) {
      const size_t rowBytes = static_cast<size_t>(clip.right - clip.left) * bytesPerPixel;
      for (int32_t y = clip.top; y < clip.bottom; ++y) {
        const int32_t sy = sr.top + (y - dr.top);
        const int32_t sx = sr.left + (clip.left - dr.left);
        // The source may be this very surface, and a row shifted sideways then overlaps itself,
        // which memcpy does not allow.
        std::memmove(dst + static_cast<size_t>(y) * static_cast<size_t>(pitch_) +
                         static_cast<size_t>(clip.left) * bytesPerPixel,
                     src + static_cast<size_t>(sy) * srcPitch +
                         static_cast<size_t>(sx) * bytesPerPixel,
                     rowBytes);
      }
    } else if (source == this) {
      return DDERR_UNSUPPORTED;  // a scaling blit within one surface would read what it wrote
    } else {
      switch (bytesPerPixel) {
        case 1: StretchRows<1>(dst, pitch_, src, static_cast<int32_t>(srcPitch), dr, sr, clip); break;
        case 2: StretchRows<2>(dst, pitch_, src, static_cast<int32_t>(srcPitch), dr, sr, clip); break;
        case 3: StretchRows<3>(dst, pitch_, src, static_cast<int32_t>(srcPitch), dr, sr, clip); break;
        default: StretchRows<4>(dst, pitch_, src, static_cast<int32_t>(srcPitch), dr, sr, clip); break;
      }
    }
  }
  if (IsPrimary()) Present();
  return DD_OK;
}

// Brings the given area of the source up to date in the kept conversion and returns the start of
// the whole converted picture, not of the area. The pointer holds until the next conversion on
// this surface. Sources are not told apart: another of the same format and shape is compared byte
// by byte with the kept pixels, and its differing rows are converted.
const uint8_t* Surface::ConvertFrom(const Surface& source, const Rect& area) {
  if (!conversion_) conversion_ = std::make_unique<PixelConversion>();
  PixelConversion& c = *conversion_;
  if (!(c.from == source.format_) || !(c.to == format_) || !c.span) PrepareConversion(c, source.format_, format_);
  const size_t inBytes = BitsOf(source.format_) / 8, outBytes = BitsOf(format_) / 8;
  const size_t inPitch = static_cast<size_t>(source.pitch_);
  const size_t outPitch = size_t{source.width_} * outBytes;
  // A new shape changes the row offsets, so both buffers start again and the area is emptied;
  // otherwise black source rows would match the fresh zeros and pass as converted.
  if (c.width != source.width_ || c.height != source.height_ || c.inPitch != inPitch) {
    c.width = source.width_;
    c.height = source.height_;
    c.inPitch = inPitch;
    c.source.assign(inPitch * source.height_, 0);
    c.converted.assign(outPitch * source.height_, 0);
    c.area = Rect{};
  }
  // Rows of the area that the kept pixels hold and that did not change since are not converted
  // again: idle, a frame costs a comparison of the source.
  const bool columnsKept = area.left >= c.area.left && area.right <= c.area.right;
  const size_t count = static_cast<size_t>(area.right - area.left);
  const size_t inOffset = static_cast<size_t>(area.left) * inBytes, outOffset = static_cast<size_t>(area.left) * outBytes;
  const auto& told = CurrentMachine().converting;
  // Neighbouring converted rows are reported together: if rows 3 and 4 of ten changed, the
  // callback gets one rectangle with top 3 and bottom 5.
  int32_t run = -1;  // the first row of the rows being converted
  for (int32_t y = area.top; y < area.bottom; ++y) {
    const uint8_t* in = source.memory_.data() + static_cast<size_t>(y) * inPitch + inOffset;
    uint8_t* kept = c.source.data() + static_cast<size_t>(y) * inPitch + inOffset;
    if (columnsKept && y >= c.area.top && y < c.area.bottom && std::memcmp(in, kept, count * inBytes) == 0) {
      if (run >= 0 && told) told(Rect{area.left, run, area.right, y});
      run = -1;
      continue;
    }
    c.span(c, c.converted.data() + static_cast<size_t>(y) * outPitch + outOffset, in, count);
    // The kept copy has to follow each conversion, since the next comparison takes equal bytes to
    // mean that the converted row is current.
    std::memcpy(kept, in, count * inBytes);
    if (run < 0) run = y;
  }
  if (run >= 0 && told) told(Rect{area.left, run, area.right, area.bottom});
  const bool inside = area.left >= c.area.left && area.right <= c.area.right && area.top >= c.area.top &&
                      area.bottom <= c.area.bottom;
  // Replaced rather than joined with the old area, because a rectangle around both could take in
  // pixels that were not converted. A smaller area inside the old one leaves it as it is, and all
  // of it stays valid.
  if (!inside) c.area = area;
  return c.converted.data();
}

HRESULT Surface::Flip(Surface*, uint32_t) {
  HRESULT hr = CheckUsable();
  if (Failed(hr)) return hr;
  if (chain_.empty()) return DDERR_NOTFLIPPABLE;
  if (locked_) return DDERR_SURFACEBUSY;
  for (auto& member : chain_) {
    // The whole chain is checked before any memory moves, so a refused flip leaves it unchanged.
    if (member->lost_) return DDERR_SURFACELOST;
    if (member->locked_) return DDERR_SURFACEBUSY;
  }
  // The front buffer takes the first back buffer's memory, each back buffer the next one's, and
  // the last one the old front's.
  std::vector<uint8_t> oldFront = std::move(memory_);
  // The surface objects stay and their memory moves: with A in front and B, C behind, a flip
  // leaves B in front and C, A behind. A pixel pointer kept from before the flip therefore belongs
  // to another surface afterwards.
  memory_ = std::move(chain_[0]->memory_);
  for (size_t i = 0; i + 1 < chain_.size(); ++i) chain_[i]->memory_ = std::move(chain_[i + 1]->memory_);
  chain_.back()->memory_ = std::move(oldFront);
  Present();
  return DD_OK;
}

HRESULT Surface::GetAttachedSurface(uint32_t caps, std::shared_ptr<Surface>* out) {
  if (!out) return DDERR_INVALIDPARAMS;
  out->reset();
  if (!owner_) return DDERR_INVALIDOBJECT;
  // The chain is a ring: front, back buffers, front again.
  std::shared_ptr<Surface> next;
  if (!chain_.empty()) {
    next = chain_[0];
  } else if (auto front = front_.lock()) {
    // A back buffer finds its own place in the front's chain: the first of two leads to the
    // second, and the last leads back to the front.
    for (size_t i = 0; i < front->chain_.size(); ++i)
      if (front->chain_[i].get() == this)
        next = i + 1 < front->chain_.size() ? front->chain_[i + 1] : front;
  }
  // Just the next surface in the ring is tested, and it must have all the requested caps; the
  // search does not go further round.
  if (!next || (next->caps_ & caps) != caps) return DDERR_NOTFOUND;
  *out = std::move(next);
  return DD_OK;
}

HRESULT Surface::SetClipper(std::shared_ptr<Clipper> clipper) {
  if (!owner_) return DDERR_INVALIDOBJECT;
  clipper_ = std::move(clipper);
  return DD_OK;
}

HRESULT Surface::SetPalette(std::shared_ptr<Palette> palette) {
  if (!owner_) return DDERR_INVALIDOBJECT;
  // A null palette is accepted by any format and takes the present one off.
  if (palette && !(format_.flags & kPaletteIndexedFlags)) return DDERR_NOTPALETTIZED;
  palette_ = std::move(palette);
  return DD_OK;
}

HRESULT Surface::GetDC(TextDevice** device) {
  if (!device) return DDERR_INVALIDPARAMS;
  *device = nullptr;
  HRESULT hr = CheckUsable();
  if (Failed(hr)) return hr;
  if (dcOut_) return DDERR_DCALREADYCREATED;
  if (locked_) return DDERR_SURFACEBUSY;
  if (BitsOf(format_) < 8) return DDERR_CANTCREATEDC;
  // The record is kept from one context to the next, so that texts drawn each frame allocate
  // nothing; each context starts afresh.
  if (!dc_) dc_ = std::make_unique<TextDevice>();
  *dc_ = TextDevice{};
  dcOut_ = true;
  dc_->surface = this;
  dc_->pixels = memory_.data();
  dc_->pitch = pitch_;
  dc_->width = width_;
  dc_->height = height_;
  dc_->format = format_;
  // The context counts as a lock, so Lock, Blt and Flip are refused until ReleaseDC and the pixel
  // pointer above stays good.
  locked_ = true;
  *device = dc_.get();
  return DD_OK;
}

HRESULT Surface::ReleaseDC(TextDevice* device) {
  if (!owner_) return DDERR_INVALIDOBJECT;
  // The record outlives its context, so a matching pointer is not proof enough: dcOut_ is what
  // refuses a second release.
  if (!dcOut_ || device != dc_.get()) return DDERR_NODC;
  dcOut_ = false;
  locked_ = false;
  if (IsPrimary() && !lost_) Present();
  return DD_OK;
}

void Surface::Present() {
  // Indexed surfaces are not shown, as the frame describes its pixels by colour masks and has no
  // palette.
  if (memory_.empty() || BitsOf(format_) < 15) return;
  FrameView frame;
  // The frame refers to the surface's own memory; no copy is made here.
  frame.pixels = memory_.data();
  frame.width = static_cast<int>(width_);
  frame.height = static_cast<int>(height_);
  frame.pitchBytes = pitch_;
  frame.layout.bitsPerPixel = static_cast<int>(format_.bitCount);
  frame.layout.redMask = format_.rMask;
  frame.layout.greenMask = format_.gMask;
  frame.layout.blueMask = format_.bMask;
  Current().Present(frame);
}

}  // namespace platform::dd
