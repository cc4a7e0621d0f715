// The table is generated at compile time from compact row lists: each block of rows gives its
// class, target, z word, texel word and the order of its pixel operations; names and features follow
// from those words, except for the rows whose published names are irregular (shortened to fit 59
// characters, or whose words disagree with their bits: the bits decide what the span does).
#include "raster/portable/RasterTable.h"

#include <algorithm>

#include "raster/portable/RasterGlobals.h"
#include "raster/portable/RasterSetup.h"
#include "raster/portable/RasterSpans.h"
#include "raster/simd/AsmSpans.h"

namespace {

using namespace RasterFeature;

// RowFeatures and RowName branch on the kind, so a new one needs a case in both: a kind that
// reaches their default branch is treated as textured and read for texel size, perspective and
// operation.
enum class Kind : uint8_t { Wireframe, ZOnly15, ZOnly32, Flat, ZFlat, Shadow, Tex8, Tex16, Tex32 };
enum class Target : uint8_t { T1516, T24, T32, Shadow, None };

// The position of an entry in kOps is the number that rows store, and blend in turn indexes kBlend
// in RowName and kBlendBits in RowFeatures, so those lists must stay in the same order.
struct Op {
  bool opacity = false;
  bool gouraud = false;
  uint8_t blend = 0;  // 0 none, 1 Add, 2 SrcSubDest, 3 DestSubSrc
  uint8_t transparency = 0;  // 0 none, 1 Transparency, 2 VarTransparency
};

// Rows and the two block orders refer to these entries by index, so moving one changes the name
// and features of each row that uses it. Portable rows take 0 to 11; entry 12 appears just in the
// processor-specific blocks.
constexpr Op kOps[13] = {
    {},                          // plain
    {true, false, 0, 0},         // Opacity
    {false, true, 0, 0},         // Gouraudmono
    {true, true, 0, 0},          // Opacity Gouraudmono
    {false, false, 1, 1},        // AddTransparency
    {false, false, 2, 1},        // SrcSubDestTransparency
    {false, false, 3, 1},        // DestSubSrcTransparency
    {false, false, 1, 2},        // AddVarTransparency
    {false, false, 2, 2},        // SrcSubDestVarTransparency
    {false, false, 3, 2},        // DestSubSrcVarTransparency
    {false, true, 0, 2},         // VarTransparency Gouraudmono
    {true, true, 0, 2},          // VarTransparency Opacity Gouraudmono
    {false, true, 1, 1},         // AddTransparency Gouraudmono
};

// The members left out of an initializer keep these defaults, which is why the rows without texels
// give just class, kind and target, plus the z flag where they use one.
struct Row {
  // Can hold several bits at once: the rows shared by Pentium II and SSE store 0x08 | 0x20 = 0x28,
  // so comparing for equality with one class does not find them.
  uint8_t cls = 0;  // class bits
  Kind kind = Kind::Wireframe;
  Target target = Target::None;
  // Read for textured rows alone; the z-only and flat kinds get their z bits from the kind itself.
  bool zi32 = false;
  bool perspective = false;
  uint8_t op = 0;
};

constexpr size_t kCount = kRasterRoutineCount;

// Operation orders of the processor-specific blocks of 8-bit and 16-bit texels, each operation
// once Linear then once FastPerspective.
constexpr uint8_t kZBlockOps[13] = {2, 3, 4, 10, 11, 0, 1, 12, 5, 6, 7, 8, 9};
// The order differs from the z block, so the same offset means another operation: offset 8 in a
// block is position 4, Linear, which is operation 10 here but would be 11 with z.
constexpr uint8_t kPlainBlockOps[13] = {7, 8, 9, 2, 3, 4, 10, 11, 0, 1, 12, 5, 6};

struct RowList {
  std::array<Row, kCount> rows{};
  size_t n = 0;
  // Runs during constant evaluation, where writing past the end of rows stops the build; too few
  // rows are caught by the assertion on n.
  constexpr void Add(const Row& r) { rows[n++] = r; }
  // Texel rows of 32-bit texels: per target, without and with z, Linear then FastPerspective,
  // plain, Opacity, Gouraudmono, Opacity Gouraudmono.
  constexpr void Add32(uint8_t cls) {
    for (Target t : {Target::T32, Target::T24}) {
      for (bool z : {false, true}) {
        for (bool p : {false, true}) {
          for (uint8_t op = 0; op < 4; ++op) Add({cls, Kind::Tex32, t, z, p, op});
        }
      }
    }
  }
  // Appends 2 texel sizes x 2 z states x 13 operations x 2 projections = 104 rows, and 32 more
  // with with32. The z block comes first here, the reverse of the portable rows, and the
  // projection is the innermost loop.
  constexpr void AddSimd(uint8_t cls, bool with32) {
    for (Kind k : {Kind::Tex8, Kind::Tex16}) {
      for (bool z : {true, false}) {
        for (uint8_t op : z ? kZBlockOps : kPlainBlockOps) {
          for (bool p : {false, true}) Add({cls, k, Target::T1516, z, p, op});
        }
      }
    }
    if (with32) Add32(cls);
  }
};

// The order of the Add calls fixes each row's index, and kIrregular, kRasterPortableSpans and the
// selector's first match depend on it. Blocks start at 0 (portable), 134 (K6), 273 (SSE shadow),
// 274 (Pentium II and SSE) and 413 (MMX).
constexpr RowList BuildRows() {
  RowList l;
  constexpr uint8_t C = RasterClass::kPortable;
  l.Add({C, Kind::Wireframe, Target::T1516});
  l.Add({C, Kind::ZOnly15, Target::T1516, true});
  l.Add({C, Kind::ZOnly32, Target::T1516, true});
  l.Add({C, Kind::ZFlat, Target::T1516, true});
  l.Add({C, Kind::Flat, Target::T1516});
  l.Add({C, Kind::Shadow, Target::Shadow});
  for (Kind k : {Kind::Tex8, Kind::Tex16}) {
    for (bool z : {false, true}) {
      for (bool p : {false, true}) {
        // The operation is the innermost loop here, so 8-bit texels with z and FastPerspective
        // start at 6 + 36 = 42, and operation 10 of that group is row 52.
        for (uint8_t op = 0; op < 12; ++op) l.Add({C, k, Target::T1516, z, p, op});
      }
    }
  }
  l.Add32(C);
  constexpr uint8_t K6 = RasterClass::kK6;
  l.Add({K6, Kind::ZOnly15, Target::T1516, true});
  l.Add({K6, Kind::ZOnly32, Target::T1516, true});
  l.Add({K6, Kind::Shadow, Target::Shadow});
  l.AddSimd(K6, true);
  // SSE and Pentium II have separate shadow rows, while the other rows of these two classes are
  // shared through P2.
  l.Add({RasterClass::kSse, Kind::Shadow, Target::Shadow});
  constexpr uint8_t P2 = RasterClass::kPentiumII | RasterClass::kSse;
  l.Add({P2, Kind::ZOnly15, Target::T1516, true});
  l.Add({P2, Kind::ZOnly32, Target::T1516, true});
  l.Add({RasterClass::kPentiumII, Kind::Shadow, Target::Shadow});
  l.AddSimd(P2, true);
  constexpr uint8_t MX = RasterClass::kMmx;
  l.Add({MX, Kind::ZOnly15, Target::T1516, true});
  l.AddSimd(MX, false);
  return l;
}

constexpr RowList kRows = BuildRows();
// Catches a list that is too short, whose tail would otherwise be default rows: 134 portable + 139
// K6 + 140 SSE and Pentium II + 105 MMX = 518.
static_assert(kRows.n == kCount);

// The row is an absolute index into kRows, so inserting or removing a row shifts the entries for
// the rows after it.
struct Irregular {
  size_t row;
  std::string_view name;
};
// Each row may be listed once only, because RowName appends every match to the same text. As an
// example of the indexing, row 144 is 7 past the K6 block start at 137: position 3 of kZBlockOps,
// operation 10, FastPerspective.
constexpr Irregular kIrregular[] = {
    {52, "Zi32Texture8FastPerspectiveVarTransparency1516C"},
    {53, "Zi32Texture8FastPerspectiveVarTransparencyOpacity1516C"},
    {61, "Texture1516LinearAddVarTransparencyGouraudmono1516C"},
    {62, "Texture1516LinearSrcSubDestVarTransparencyGouraudmono1516C"},
    {63, "Texture1516LinearDestSubSrcVarTransparencyGouraudmono1516C"},
    {73, "Texture1516FastPerspectiveAddVarTransparencyGouraudmono1516C"},
    {74, "Texture1516FastPerspectiveSrcSubDestVarTransparencyGouraudmono1516C"},
    {75, "Texture1516FastPerspectiveDestSubSrcVarTransparencyGouraudmono1516C"},
    {85, "Zi32Texture1516LinearAddVarTransparencyGouraudmono1516C"},
    {86, "Zi32Texture1516LinearSrcSubDestVarTransparencyGouraudmono1516C"},
    {87, "Zi32Texture1516LinearDestSubSrcVarTransparencyGouraudmono1516C"},
    {97, "Zi32Texture1516FastPerspectiveAddVarTransparencyGouraudmono1516C"},
    {98, "Zi32Texture1516FastPerspectiveSrcSubDestVarTransparencyGouraudmono1516C"},
    {99, "Zi32Texture1516FastPerspectiveDestSubSrcVarTransparencyGouraudmono1516C"},
    {144, "Zi32Texture8FastPerspectiveVarTransparencyGoudmono1516K63D"},
    {146, "Zi32Texture8FastPerspectiveVarTransparencyOpacityGoudm156K6"},
    {152, "Zi32Texture8FastPerspectiveAddTransparencyGoudmono1516K63D"},
    {160, "Zi32Texture8FastPerspectiveSrcSubDestVarTransparency1516II"},
    {162, "Zi32Texture8FastPerspectiveDestSubSrcVarTransparency1516II"},
    {171, "Texture8LinearGouraudmonoOpacity1516K63D"},
    {178, "Texture8FastPerspectiveVarTransparencyOpacityGourdmon5K63D"},
    {196, "Zi32Texture16FastPerspectiveVarTransparencyGoudmono1516K63D"},
    {197, "Zi32Texture16LinearVarTransparencyOpacityGouraudmono1516II"},
    {198, "Zi32Texture16FastPerspectiveVarTransparencyOpacitGoudm156K6"},
    {204, "Zi32Texture16FastPerspectiveAddTransparencyGoudmono1516II"},
    {212, "Zi32Texture16FastPerspectiveSrcSubDestVarTransparency1516K6"},
    {214, "Zi32Texture16FastPerspectiveDestSubSrcVarTransparency1516K6"},
    {223, "Texture16LinearGouraudmonoOpacity1516K63D"},
    {230, "Texture16FastPerspectiveVarTransparencyOpacityGourdmon5K63D"},
    {284, "Zi32Texture8FastPerspectiveVarTransparencyGoudmono1516II"},
    {286, "Zi32Texture8FastPerspectiveVarTransparencyOpacityGoudm156II"},
    {292, "Zi32Texture8FastPerspectiveAddTransparencyGoudmono1516II"},
    {311, "Texture8LinearGouraudmonoOpacity1516II"},
    {318, "Texture8FastPerspectiveVarTransparencyOpacityGourdmon5II"},
    {336, "Zi32Texture16FastPerspectiveVarTransparencyGoudmono1516II"},
    {338, "Zi32Texture16FastPerspectiveVarTransparencyOpacitGoudm156II"},
    {344, "Zi32Texture16FastPerspectiveAddTransparencyGoudmono1516II"},
    {363, "Texture16LinearGouraudmonoOpacity1516II"},
    {370, "Texture16FastPerspectiveVarTransparencyOpacityGourdmon5II"},
    {421, "Zi32Texture8FastPerspectiveVarTransparencyGoudmono1516MX"},
    {423, "Zi32Texture8FastPerspectiveVarTransparencyOpacityGoudm156MX"},
    {429, "Zi32Texture8FastPerspectiveAddTransparencyGoudmono1516MX"},
    {448, "Texture8LinearGouraudmonoOpacity1516MX"},
    {455, "Texture8FastPerspectiveVarTransparencyOpacityGourdmon5MX"},
    {473, "Zi32Texture16FastPerspectiveVarTransparencyGoudmono1516MX"},
    {475, "Zi32Texture16FastPerspectiveVarTransparencyOpacitGoudm156MX"},
    {481, "Zi32Texture16FastPerspectiveAddTransparencyGoudmono1516MX"},
    {500, "Texture16LinearGouraudmonoOpacity1516MX"},
    {507, "Texture16FastPerspectiveVarTransparencyOpacityGourdmon5MX"},
};
// Guards the number of entries only; a wrong row index still compiles and gives the name to
// another row.
static_assert(std::size(kIrregular) == 49);

constexpr size_t kNameSize = 72;  // longest name 71 characters, plus the terminator
using Name = std::array<char, kNameSize>;

// The text starts as zeros and Put writes no terminator, so a name must leave at least the last of
// the 72 characters untouched to end as a C string.
struct NameBuilder {
  Name text{};
  size_t n = 0;
  constexpr void Put(std::string_view s) {
    for (char c : s) text[n++] = c;
  }
};

constexpr bool Simd(const Row& r) { return r.cls != RasterClass::kPortable; }

constexpr Name RowName(size_t i) {
  const Row& r = kRows.rows[i];
  NameBuilder b;
  // A listed name replaces the composed one: once something has been put, n is no longer 0 and the
  // composition below is skipped.
  for (const Irregular& irr : kIrregular) {
    if (irr.row == i) b.Put(irr.name);
  }
  if (b.n == 0) {
    const Op& op = kOps[r.op];
    const bool simd = Simd(r);
    switch (r.kind) {
      case Kind::Wireframe: b.Put("wireframe"); break;
      case Kind::ZOnly15: b.Put(simd ? "Zi32b15AsmMMX3" : "Zi32b15C"); break;
      case Kind::ZOnly32: b.Put(simd ? "Zi32b32AsmMMX3" : "Zi32b32C"); break;
      case Kind::Flat: b.Put("FlatC"); break;
      case Kind::ZFlat: b.Put("Zi32FlatC"); break;
      case Kind::Shadow:
        b.Put("ShadowFlat");
        // The last branch stands for Pentium II, the one remaining class that has a shadow row.
        b.Put(r.cls == RasterClass::kPortable ? "C"
              : r.cls == RasterClass::kK6     ? "K63D"
              : r.cls == RasterClass::kSse    ? "P!!!"
                                              : "PII");
        break;
      default: {
        if (r.zi32) b.Put("Zi32");
        b.Put(r.kind == Kind::Tex8 ? "Texture8" : r.kind == Kind::Tex32 ? "Texture32" : simd ? "Texture16" : "Texture1516");
        b.Put(r.perspective ? "FastPerspective" : "Linear");
        // Opacity is written before the blend part when there is no transparency and after it
        // otherwise: operation 1 gives "LinearOpacity1516", operation 11
        // "LinearVarTransparencyOpacityGouraudmono1516".
        if (op.opacity && op.transparency == 0) b.Put("Opacity");
        constexpr std::string_view kBlend[4] = {"", "Add", "SrcSubDest", "DestSubSrc"};
        b.Put(kBlend[op.blend]);
        if (op.transparency == 1) b.Put("Transparency");
        if (op.transparency == 2) b.Put("VarTransparency");
        if (op.opacity && op.transparency != 0) b.Put("Opacity");
        if (op.gouraud) b.Put("Gouraudmono");
        b.Put(r.target == Target::T24 ? "24" : r.target == Target::T32 ? "32" : "1516");
        const bool wide = r.target != Target::T1516;
        switch (r.cls) {
          case RasterClass::kPortable: b.Put("C"); break;
          case RasterClass::kK6: b.Put(wide ? "AsmK63D" : "K63D"); break;
          case RasterClass::kMmx: b.Put("MX"); break;
          // The shared rows arrive here, since their class value 0x28 equals none of the
          // single-bit cases.
          default: b.Put(wide ? "AsmPII" : "II"); break;
        }
      }
    }
  }
  // Processor-specific names of 15/16-bit targets are stored padded to 59 characters.
  if (Simd(r) && r.target == Target::T1516) {
    while (b.n < 59) b.Put(" ");
  }
  return b.text;
}

constexpr std::array<Name, kCount> BuildNames() {
  std::array<Name, kCount> names{};
  for (size_t i = 0; i < kCount; ++i) names[i] = RowName(i);
  return names;
}

// The table keeps pointers into this array, so it has to be a namespace-scope constant with static
// storage, not a temporary inside BuildTable.
constexpr std::array<Name, kCount> kNames = BuildNames();

// The selector compares this word as a whole, apart from two ignored bits, so a bit added here
// must also be passed by callers or the row is no longer found.
constexpr uint32_t RowFeatures(const Row& r) {
  switch (r.kind) {
    case Kind::Wireframe: return kWireframe;
    case Kind::ZOnly15: return kZ16 | kZBuffer | kZInterp;
    case Kind::ZOnly32: return kZ32 | kZBuffer | kZInterp;
    case Kind::Flat: return kFlat;
    case Kind::ZFlat: return kZ32 | kZBuffer | kZInterp | kFlat;
    // With the ignored bit 0x10 removed this compares as 0x10107, so a request matches with or
    // without that bit.
    case Kind::Shadow: return 0x10117;
    default: break;
  }
  uint32_t f = kTextured;
  if (r.zi32) f |= kZ32 | kZBuffer | kZInterp;
  if (r.kind == Kind::Tex8) f |= kTexel8;
  if (r.kind == Kind::Tex32) f |= kTexel32;
  if (r.perspective) {
    // Perspective sets the z interpolation bit even on rows without a z-buffer, so a request for
    // such a row must carry it too.
    f |= kPerspective | kZInterp;
    if (Simd(r) && r.kind != Kind::Tex32) f |= kSimdPerspective;
  }
  const Op& op = kOps[r.op];
  if (op.opacity) f |= kOpacity;
  if (op.gouraud) f |= kGouraud;
  constexpr uint32_t kBlendBits[4] = {0, kAdd, kSrcSubDest, kDestSubSrc};
  f |= kBlendBits[op.blend];
  // Plain transparency has no bit of its own: AddTransparency is told from AddVarTransparency by
  // the absence of this one.
  if (op.transparency == 2) f |= kVarTransparency;
  return f;
}

constexpr uint32_t RowCpuTarget(const Row& r) {
  uint32_t t = 0;
  switch (r.target) {
    case Target::T1516: t = RasterTargetBitsOf::k1516; break;
    case Target::T24: t = RasterTargetBitsOf::k24; break;
    case Target::T32: t = RasterTargetBitsOf::k32; break;
    case Target::Shadow: t = RasterTargetBitsOf::kShadow; break;
    case Target::None: break;
  }
  // The shift binds tighter than the OR, so a K6 row on a 15/16-bit target becomes 0x06 << 8 |
  // 0x10 = 0x0610.
  return t << 8 | r.cls;
}

constexpr std::array<RasterRoutineDesc, kCount> BuildTable() {
  std::array<RasterRoutineDesc, kCount> t{};
  for (size_t i = 0; i < kCount; ++i) {
    const Row& r = kRows.rows[i];
    t[i].cpuTarget = RowCpuTarget(r);
    t[i].features = RowFeatures(r);
    t[i].name = kNames[i].data();
    if (r.cls == RasterClass::kPortable) {
      if (r.kind == Kind::Wireframe) {
        // Wireframe gets a set-up routine alone; its edge and span keep the zero value from the
        // initialization of t.
        t[i].setup = &RasterWireframeC;
      } else {
        t[i].setup = &RasterTriangleC;
        t[i].edge = &RasterEdgeWalkC;
        // Indexed by the table row itself, which works because the portable rows come first; that
        // array has to follow the order of BuildRows.
        t[i].span = kRasterPortableSpans[i];
      }
    }
    if (r.cls != RasterClass::kPortable) {
      // The lookup may leave setup null, in which case the row stays in the table with its name
      // and features but the selector passes over it.
      const AsmRoutineSet set = AsmRoutinesFor(r.cls, RowCpuTarget(r) >> 8, t[i].features);
      t[i].setup = set.setup;
      t[i].edge = set.edge;
      t[i].span = set.span;
    }
  }
  return t;
}

// Returns a view into the name's own storage, so nothing is copied and the result lives as long as
// the name.
std::string_view Stripped(const char* name) {
  std::string_view s(name);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

}  // namespace

// Constant initialization means the table is complete before dynamic initialization starts, so
// constructors of other static objects can use it.
constinit const std::array<RasterRoutineDesc, kRasterRoutineCount> RasterRoutineTable = BuildTable();

// Strips both sides, so padded and unpadded spellings find the same rows, in ascending order.
// "Zi32b15AsmMMX3" gives 134, 274 and 413, one for each processor-specific block; an unknown or
// empty name gives an empty list.
std::vector<size_t> RasterFindRoutines(std::string_view name) {
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  std::vector<size_t> rows;
  for (size_t i = 0; i < kRasterRoutineCount; ++i) {
    if (Stripped(RasterRoutineTable[i].name) == name) rows.push_back(i);
  }
  return rows;
}

int RasterFindRoutine(std::string_view name) {
  const std::vector<size_t> rows = RasterFindRoutines(name);
  return rows.empty() ? -1 : static_cast<int>(rows.front());
}

int RasterSelectRoutine(int32_t cpuClass, int32_t targetKind, uint32_t features) {
  uint32_t targetBits = 0;
  switch (targetKind) {
    case 2:
    // Kinds 2 and 4 already equal the two bits of k1516 (0x06), so they serve as the mask
    // directly. A shadow request swaps in the shadow bit, because the shadow rows carry that one
    // alone.
    case 4: targetBits = (features & kShadow) ? RasterTargetBitsOf::kShadow : static_cast<uint32_t>(targetKind); break;
    case 8:
    case 16: targetBits = static_cast<uint32_t>(targetKind); break;
    default: return -1;  // 8-bit and unknown targets have no rows
  }
  constexpr uint32_t kIgnored = kShadowMark | kSimdPerspective;
  const uint32_t wanted = features & ~kIgnored;
  // The classes to try, in order; the portable rows come last as the fallback.
  uint32_t order[3] = {0, 0, RasterClass::kPortable};
  switch (cpuClass) {
    case 4: order[0] = RasterClass::kMmx; break;
    case 8: order[0] = RasterClass::kPentiumII; break;
    case 16:
    case 64: order[0] = RasterClass::kK6; break;
    // The rows shared with Pentium II already match in the SSE pass; the second pass adds the row
    // that has the Pentium II bit only, its shadow row.
    case 128: order[0] = RasterClass::kSse; order[1] = RasterClass::kPentiumII; break;
    default: break;  // 1, 2 and anything else: portable
  }
  // Classes form the outer loop so that a usable row of the preferred class wins over a portable
  // one, although portable rows have lower indexes.
  for (uint32_t cls : order) {
    if (cls == 0) continue;
    for (size_t i = 0; i < kRasterRoutineCount; ++i) {
      const RasterRoutineDesc& d = RasterRoutineTable[i];
      if (d.setup == nullptr) continue;
      if ((d.cpuTarget & cls) == 0 || ((d.cpuTarget >> 8) & targetBits) != targetBits) continue;
      // Equality, not a subset test: a row that does more or less than requested is passed over.
      // An AddTransparency Gouraudmono request therefore has no portable fallback and can end in
      // -1.
      if ((d.features & ~kIgnored) != wanted) continue;
      return static_cast<int>(i);
    }
  }
  return -1;
}
