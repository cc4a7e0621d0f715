// Processor identification: vendor, model code and name, the feature word that chooses the
// processor-specific routines, and the clock speed measured against a millisecond timer. What the
// processor answers comes from a probe, so that tests can present any processor.
#pragma once

#include <cstdint>
#include <string>

struct CCpuidResult {
  uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
};

// What detection and measurement ask of the machine.
class CCpuProbe {
 public:
  virtual ~CCpuProbe() = default;
  virtual bool HasCpuid() = 0;
  virtual CCpuidResult Cpuid(uint32_t leaf) = 0;
  // False when the system refuses an SSE instruction (no operating-system support).
  virtual bool SseUsable() = 0;
  // True when the system saves the 256-bit vector registers (AVX state enabled); a probe that
  // does not say so has none.
  virtual bool AvxUsable() { return false; }
  // The time-stamp counter and a millisecond timer.
  virtual uint64_t ReadTimeStampCounter() = 0;
  virtual uint32_t TimerMilliseconds() = 0;
};

// The processor this program runs on.
CCpuProbe& MachineCpuProbe();
// Installs the probe that detection and measurement use (null: the machine's); returns the
// previous one.
CCpuProbe* SetCpuProbe(CCpuProbe* probe);
// The probe in use: the installed one, else the machine's.
CCpuProbe& CurrentCpuProbe();

// Feature word bits the engine tests.
constexpr uint32_t kCpuFpu = 1u << 0;
constexpr uint32_t kCpuTsc = 1u << 4;
constexpr uint32_t kCpuCmov = 1u << 15;
constexpr uint32_t kCpuSseMark = 1u << 22;
constexpr uint32_t kCpuMmx = 1u << 23;
constexpr uint32_t kCpuSse = 1u << 25;
constexpr uint32_t kCpuSse2 = 1u << 26;
constexpr uint32_t kCpu3DNow = 1u << 31;

// Wider vector units, which the feature word does not tell: the routines of the detected class
// take their wider forms where these are present.
constexpr uint32_t kCpuAvx2 = 1u << 5;  // leaf 7 EBX bit 5, with AVX and its state saved

// Results of detection: the feature word (1 without CPUID or for an unknown vendor), the model
// code 0 to 25 (0 when not recognised) and the wider vector units (0 without CPUID).
extern uint32_t CpuFeatures;
extern int32_t CpuType;
extern uint32_t CpuVectorFeatures;

// Runs detection once; later calls do nothing.
void DetectCpu();
// Forgets the detection so that the next DetectCpu runs again (tests).
void ResetCpuDetection();

bool HasCpuid();
// 0 Intel, 1 Cyrix, 2 AMD, -1 any other vendor.
int GetCpuVendor();
// Low 16 bits of leaf 1 EAX: stepping, model, family, processor type.
uint32_t GetCpuSignature();
// Bits 16-27 of leaf 1 EAX: the extended model (16-19) and extended family (20-27).
uint32_t GetCpuSignatureExtension();
// The feature word: leaf 1 EDX (AMD: leaf 0x80000001 EDX), bit 22 set along with SSE.
uint32_t GetCpuFeatures();
// kCpuAvx2 when leaf 7 lists AVX2, leaf 1 lists AVX and the probe says the state is saved.
uint32_t GetCpuVectorFeatures();
// Name of CpuType; "Unknown" for codes outside the table; empty without CPUID.
std::string GetCpuName();
std::string CpuTypeName(int32_t type);
// Normalised speed in MHz, or 0 without CPUID or time-stamp counter.
uint32_t GetCpuSpeed();

struct CCpuSpeed {
  uint64_t ticks = 0;         // sum over the trials
  uint64_t microseconds = 0;  // sum over the trials
  uint32_t trials = 0;
  uint32_t raw = 0;           // MHz, truncated
  uint32_t normalised = 0;    // MHz, rounded through the tenths
};
CCpuSpeed MeasureCpuSpeed();
