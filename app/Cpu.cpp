#include "app/Cpu.h"

#include <cpuid.h>
#include <x86intrin.h>

#include <cstdlib>
#include <cstring>

#include "platform/Platform.h"

uint32_t CpuFeatures = 1;
int32_t CpuType = 0;
uint32_t CpuVectorFeatures = 0;

namespace {

__attribute__((target("xsave"))) uint64_t ReadXcr0() { return _xgetbv(0); }

class CMachineProbe final : public CCpuProbe {
 public:
  // The identification flag can always be toggled on a 64-bit processor.
  bool HasCpuid() override { return true; }
  CCpuidResult Cpuid(uint32_t leaf) override {
    CCpuidResult r;
    // Sub-leaf 0 where a leaf has several (leaf 7).
    if (!__get_cpuid_count(leaf, 0, &r.eax, &r.ebx, &r.ecx, &r.edx)) r = {};
    return r;
  }
  // SSE is part of the 64-bit instruction set, and every 64-bit system saves its state.
  bool SseUsable() override { return true; }
  // The system enables the SSE and AVX state in XCR0 (bits 1 and 2), readable once OSXSAVE is set.
  bool AvxUsable() override { return (Cpuid(1).ecx & (1u << 27)) != 0 && (ReadXcr0() & 6) == 6; }
  uint64_t ReadTimeStampCounter() override { return __rdtsc(); }
  uint32_t TimerMilliseconds() override {
    return static_cast<uint32_t>(static_cast<uint64_t>(platform::MonotonicSeconds() * 1000.0));
  }
};

CCpuProbe*& ProbeSlot() {
  static CCpuProbe* probe = nullptr;
  return probe;
}

CCpuProbe& Probe() {
  CCpuProbe* probe = ProbeSlot();
  return probe ? *probe : MachineCpuProbe();
}

bool& Detected() {
  static bool detected = false;
  return detected;
}

constexpr const char* kNames[] = {
    "Unknown",           "Intel 8086",        "Intel 80286",        "Intel 80386",
    "Intel 80486",       "Intel Pentium",     "Intel Pentium MMX",  "Intel Pentium Pro",
    "Intel Pentium II",  "Intel Pentium III", "Intel Pentium IV",   "Intel Pentium Pro+",
    "AMD 486/5X86",      "AMD K5 Model 0",    "AMD K5 Model 1",     "AMD K5 Model 2",
    "AMD K5 Model 3",    "AMD K6 Model 6",    "AMD K6 Model 7",     "AMD K6-2 Model 8",
    "AMD K6-III Model 9", "AMD K7 Model 1",   "Cyrix 6x86",         "Cyrix MediaGX",
    "Cyrix 6x86MX / M II", "Cyrix GXm"};

// Intel models by family index (family plus processor type bits), without and with MMX.
constexpr int32_t kIntelPlain[] = {1, 1, 2, 3, 4, 5, 7, 11};
constexpr int32_t kIntelMmx[] = {1, 1, 2, 3, 4, 6, 8, 9, 10};

struct SignatureModel {
  uint32_t signature;
  int32_t type;
};
constexpr SignatureModel kCyrix[] = {{0x520, 22}, {0x440, 23}, {0x600, 24}, {0x540, 25}};
constexpr SignatureModel kAmd[] = {{0x400, 12}, {0x500, 13}, {0x510, 14}, {0x520, 15}, {0x530, 16},
                                   {0x560, 17}, {0x570, 18}, {0x580, 19}, {0x590, 20}, {0x610, 21}};

template <size_t N>
int32_t BySignature(const SignatureModel (&table)[N], uint32_t signature) {
  for (const SignatureModel& row : table)
    if (row.signature == (signature & 0xFF0)) return row.type;
  return 0;
}

// A family index outside its table names no known processor.
template <size_t N>
int32_t ByFamily(const int32_t (&table)[N], uint32_t family) {
  return family < N ? table[family] : 0;
}

}  // namespace

CCpuProbe& MachineCpuProbe() {
  static CMachineProbe probe;
  return probe;
}

CCpuProbe* SetCpuProbe(CCpuProbe* probe) {
  CCpuProbe* previous = ProbeSlot();
  ProbeSlot() = probe;
  return previous;
}

CCpuProbe& CurrentCpuProbe() { return Probe(); }

bool HasCpuid() { return Probe().HasCpuid(); }

int GetCpuVendor() {
  const CCpuidResult r = Probe().Cpuid(0);
  char vendor[13] = {};
  std::memcpy(vendor + 0, &r.ebx, 4);
  std::memcpy(vendor + 4, &r.edx, 4);
  std::memcpy(vendor + 8, &r.ecx, 4);
  if (std::strcmp(vendor, "GenuineIntel") == 0) return 0;
  if (std::strcmp(vendor, "CyrixInstead") == 0) return 1;
  if (std::strcmp(vendor, "AuthenticAMD") == 0) return 2;
  return -1;
}

uint32_t GetCpuSignature() { return Probe().Cpuid(1).eax & 0xFFFF; }

uint32_t GetCpuSignatureExtension() { return (Probe().Cpuid(1).eax >> 16) & 0xFFF; }

uint32_t GetCpuVectorFeatures() {
  if (!HasCpuid() || Probe().Cpuid(0).eax < 7) return 0;
  const bool avx = (Probe().Cpuid(1).ecx & (1u << 28)) != 0;
  const bool avx2 = (Probe().Cpuid(7).ebx & (1u << 5)) != 0;
  return avx && avx2 && Probe().AvxUsable() ? kCpuAvx2 : 0;
}

uint32_t GetCpuFeatures() {
  uint32_t features = 0;
  if (GetCpuVendor() == 2) {
    features = Probe().Cpuid(0x80000001u).edx;
  } else {
    features = Probe().Cpuid(1).edx & ~kCpu3DNow;
  }
  if (features & kCpuSse) features |= kCpuSseMark;
  return features;
}

void DetectCpu() {
  if (Detected()) return;
  Detected() = true;
  CpuType = 0;
  CpuFeatures = 1;
  CpuVectorFeatures = 0;
  if (!HasCpuid()) return;
  CpuVectorFeatures = GetCpuVectorFeatures();
  const int vendor = GetCpuVendor();
  if (vendor < 0) return;
  const uint32_t s = GetCpuSignature();
  uint32_t features = GetCpuFeatures();
  int32_t type = 0;
  if (vendor == 0) {
    const uint32_t family = (s >> 8) & 0xFF;
    if (!(features & kCpuMmx)) {
      type = ByFamily(kIntelPlain, family);
    } else if (!(features & kCpuSse)) {
      type = ByFamily(kIntelMmx, family);
    } else if ((s & 0xFF0) == 0x670 && (s & 0xF) < 2 &&
               GetCpuSignatureExtension() == 0) {
      // Early steppings of that model are treated as a Pentium II. The signature's low 16 bits
      // repeat on today's processors, which set the extended model or family: those are not it.
      type = 8;
      features &= ~(kCpuSseMark | kCpuSse);
    } else {
      type = (features & kCpuSse2) ? 10 : 9;
      if (!Probe().SseUsable()) {
        type = 8;
        features &= ~(kCpuSseMark | kCpuSse | kCpuSse2);
      }
    }
  } else if (vendor == 1) {
    type = BySignature(kCyrix, s);
  } else {
    type = BySignature(kAmd, s);
  }
  CpuFeatures = features;
  CpuType = type;
}

void ResetCpuDetection() {
  Detected() = false;
  CpuFeatures = 1;
  CpuType = 0;
  CpuVectorFeatures = 0;
}

std::string CpuTypeName(int32_t type) {
  if (type < 0 || static_cast<size_t>(type) >= std::size(kNames)) return kNames[0];
  return kNames[type];
}

std::string GetCpuName() {
  if (!HasCpuid()) return std::string();
  return CpuTypeName(CpuType);
}

CCpuSpeed MeasureCpuSpeed() {
  CCpuProbe& probe = Probe();
  CCpuSpeed result;
  uint32_t speeds[3] = {};
  // Thread priority is left alone: an unprivileged process cannot raise it here, and the trials
  // repeat until three of them agree.
  while (true) {
    const uint32_t t0 = probe.TimerMilliseconds();
    uint32_t t1 = t0;
    while ((t1 = probe.TimerMilliseconds()) - t0 < 3) {
    }
    const uint32_t start = static_cast<uint32_t>(probe.ReadTimeStampCounter());
    uint32_t t2 = t1;
    while ((t2 = probe.TimerMilliseconds()) - t1 < 60) {
    }
    const uint32_t end = static_cast<uint32_t>(probe.ReadTimeStampCounter());
    const uint32_t ticks = end - start;
    const uint32_t microseconds = (t2 - t1) * 1000;
    result.ticks += ticks;
    result.microseconds += microseconds;
    uint32_t speed = ticks / microseconds;
    if (ticks % microseconds > microseconds / 2) ++speed;
    speeds[0] = speeds[1];
    speeds[1] = speeds[2];
    speeds[2] = speed;
    ++result.trials;
    if (result.trials < 3) continue;
    if (result.trials >= 20) break;
    const int64_t sum = int64_t{speeds[0]} + speeds[1] + speeds[2];
    bool agree = true;
    for (uint32_t v : speeds) agree = agree && std::llabs(3 * int64_t{v} - sum) <= 3;
    if (agree) break;
  }
  result.raw = static_cast<uint32_t>(result.ticks / result.microseconds);
  uint64_t tenths = result.ticks * 10 / result.microseconds;
  if (result.ticks * 100 / result.microseconds - 10 * tenths >= 6) ++tenths;
  result.normalised = result.raw + (tenths - 10 * uint64_t{result.raw} >= 6 ? 1 : 0);
  return result;
}

uint32_t GetCpuSpeed() {
  if (!HasCpuid() || !(CpuFeatures & kCpuTsc)) return 0;
  return MeasureCpuSpeed().normalised;
}

namespace {
// Detection runs before the program's entry, as the engine's other shared objects are built.
[[maybe_unused]] const bool kDetectedAtStart = (DetectCpu(), true);
}  // namespace
