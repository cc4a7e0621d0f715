#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/Cpu.h"

namespace {

// A processor made of registers: vendor, leaf 1 signature and features, AMD's extended word, and
// a time-stamp counter that runs at a given speed per measurement trial.
class FakeCpu final : public CCpuProbe {
 public:
  bool cpuid = true;
  std::string vendor = "GenuineIntel";
  uint32_t signature = 0;
  uint32_t features = 0;
  uint32_t extended = 0;
  bool sse = true;
  // The highest standard leaf, leaf 1 ECX, leaf 7 EBX and whether the AVX state is saved.
  uint32_t maxLeaf = 0;
  uint32_t leaf1Ecx = 0;
  uint32_t leaf7Ebx = 0;
  bool avx = false;
  std::vector<uint32_t> trialMhz = {500};

  bool HasCpuid() override { return cpuid; }
  CCpuidResult Cpuid(uint32_t leaf) override {
    CCpuidResult r;
    if (leaf == 0) {
      r.eax = maxLeaf;
      std::memcpy(&r.ebx, vendor.data(), 4);
      std::memcpy(&r.edx, vendor.data() + 4, 4);
      std::memcpy(&r.ecx, vendor.data() + 8, 4);
    } else if (leaf == 1) {
      r.eax = signature;
      r.ecx = leaf1Ecx;
      r.edx = features;
    } else if (leaf == 7 && maxLeaf >= 7) {
      r.ebx = leaf7Ebx;
    } else if (leaf == 0x80000001u) {
      r.edx = extended;
    }
    return r;
  }
  bool SseUsable() override { return sse; }
  bool AvxUsable() override { return avx; }
  void NewMeasurement(std::vector<uint32_t> mhz) {
    trialMhz = std::move(mhz);
    reads_ = 0;
  }
  // Each call moves the timer one millisecond on; the counter follows at the trial's speed.
  uint32_t TimerMilliseconds() override {
    tsc_ += uint64_t{Mhz()} * 1000;
    return ++ms_;
  }
  uint64_t ReadTimeStampCounter() override {
    ++reads_;
    return tsc_;
  }

 private:
  uint32_t Mhz() const {
    const size_t trial = reads_ / 2;
    return trialMhz[trial < trialMhz.size() ? trial : trialMhz.size() - 1];
  }
  uint32_t ms_ = 0;
  uint64_t tsc_ = 0;
  uint64_t reads_ = 0;
};

class CpuDetection : public ::testing::Test {
 protected:
  void SetUp() override { previous_ = SetCpuProbe(&cpu); }
  void TearDown() override {
    SetCpuProbe(previous_);
    ResetCpuDetection();
    DetectCpu();
  }
  void Detect() {
    ResetCpuDetection();
    DetectCpu();
  }
  FakeCpu cpu;

 private:
  CCpuProbe* previous_ = nullptr;
};

constexpr uint32_t kMmx = kCpuMmx, kSse = kCpuSse, kSse2 = kCpuSse2, kTsc = kCpuTsc;

TEST_F(CpuDetection, ModelsAndFeaturesFromTheTables) {
  struct Case {
    const char* vendor;
    uint32_t signature, features, extended;
    bool sse;
    int32_t type;
    uint32_t expectedFeatures;
  } cases[] = {
      {"GenuineIntel", 0x0543, 0x11, 0, true, 5, 0x11},                       // Pentium
      {"GenuineIntel", 0x0633, kMmx | 1, 0, true, 8, kMmx | 1},              // Pentium II
      {"GenuineIntel", 0x0672, kMmx | kSse, 0, true, 9, kMmx | kSse | kCpuSseMark},
      {"GenuineIntel", 0x0672, kMmx | kSse | kSse2, 0, true, 10, kMmx | kSse | kSse2 | kCpuSseMark},
      {"GenuineIntel", 0x0671, kMmx | kSse, 0, true, 8, kMmx},                // early stepping
      {"GenuineIntel", 0x0681, kMmx | kSse, 0, false, 8, kMmx},               // no system SSE
      {"GenuineIntel", 0x0F12, kMmx | kSse | kSse2, 0, true, 10, kMmx | kSse | kSse2 | kCpuSseMark},
      {"GenuineIntel", 0x06A7, kMmx | kSse | kSse2 | kCpu3DNow, 0, true, 10,
       kMmx | kSse | kSse2 | kCpuSseMark},                                    // bit 31 cleared
      {"GenuineIntel", 0x0800, 1, 0, true, 0, 1},                             // beyond table A
      {"GenuineIntel", 0x0900, kMmx, 0, true, 0, kMmx},                       // beyond table B
      {"GenuineIntel", 0x1F00, kMmx, 0, true, 0, kMmx},
      {"AuthenticAMD", 0x058C, kMmx, kMmx | kCpu3DNow | kTsc, true, 19, kMmx | kCpu3DNow | kTsc},
      {"AuthenticAMD", 0x0612, 0, kMmx | kSse, true, 21, kMmx | kSse | kCpuSseMark},
      {"AuthenticAMD", 0x0F10, 0, kMmx, true, 0, kMmx},
      {"CyrixInstead", 0x0524, kMmx, 0, true, 22, kMmx},
      {"CyrixInstead", 0x0600, 0, 0, true, 24, 0},
      {"SomeoneElse!", 0x0672, kMmx | kSse, 0, true, 0, 1},
  };
  for (const Case& c : cases) {
    cpu.vendor = c.vendor;
    cpu.signature = c.signature;
    cpu.features = c.features;
    cpu.extended = c.extended;
    cpu.sse = c.sse;
    Detect();
    EXPECT_EQ(CpuType, c.type) << c.vendor << " " << std::hex << c.signature;
    EXPECT_EQ(CpuFeatures, c.expectedFeatures) << c.vendor << " " << std::hex << c.signature;
  }
  EXPECT_EQ(CpuTypeName(19), "AMD K6-2 Model 8");
  EXPECT_EQ(CpuTypeName(26), "Unknown");
  EXPECT_EQ(CpuTypeName(-1), "Unknown");
}

// AVX2 counts only with leaf 7 present and listing it, leaf 1 listing AVX, and the system saving
// the wide registers; the feature word and the model do not change with it.
TEST_F(CpuDetection, Avx2NeedsLeafSevenAvxAndItsSavedState) {
  constexpr uint32_t kAvx = 1u << 28, kLeaf7Avx2 = 1u << 5;
  struct Case {
    uint32_t maxLeaf, leaf1Ecx, leaf7Ebx;
    bool avx;
    uint32_t expected;
  } cases[] = {
      {13, kAvx, kLeaf7Avx2, true, kCpuAvx2},
      {6, kAvx, kLeaf7Avx2, true, 0},    // no leaf 7
      {13, 0, kLeaf7Avx2, true, 0},      // no AVX
      {13, kAvx, 0, true, 0},            // no AVX2
      {13, kAvx, kLeaf7Avx2, false, 0},  // state not saved by the system
  };
  cpu.signature = 0x906EA;
  cpu.features = kMmx | kSse | kSse2 | kCpuCmov | kCpuFpu;
  for (const Case& c : cases) {
    cpu.maxLeaf = c.maxLeaf;
    cpu.leaf1Ecx = c.leaf1Ecx;
    cpu.leaf7Ebx = c.leaf7Ebx;
    cpu.avx = c.avx;
    Detect();
    EXPECT_EQ(CpuVectorFeatures, c.expected) << c.maxLeaf << " " << c.leaf1Ecx << " " << c.leaf7Ebx << " " << c.avx;
    EXPECT_EQ(CpuType, 10);
    EXPECT_EQ(CpuFeatures, kMmx | kSse | kSse2 | kCpuCmov | kCpuFpu | kCpuSseMark);
  }
  cpu.cpuid = false;
  Detect();
  EXPECT_EQ(CpuVectorFeatures, 0u);
}

// Early steppings of the 0x67x model count as a Pentium II only on processors whose leaf 1 EAX
// has no extended model or family: today's processors repeat those low 16 bits.
TEST_F(CpuDetection, EarlySteppingRuleOnlyWithoutExtendedModelOrFamily) {
  const uint32_t sseWord = kMmx | kSse | kCpuSseMark;
  struct Case {
    uint32_t eax, features;
    int32_t type;
    uint32_t expectedFeatures;
  } cases[] = {
      {0x00670, kMmx | kSse, 8, kMmx},
      {0x00671, kMmx | kSse, 8, kMmx},
      {0x00671, kMmx | kSse | kSse2, 8, kMmx | kSse2},  // only the SSE bits go
      {0x00672, kMmx | kSse, 9, sseWord},
      {0x00672, kMmx | kSse | kSse2, 10, sseWord | kSse2},
      {0xA0671, kMmx | kSse | kSse2, 10, sseWord | kSse2},   // extended model 0xA
      {0x906EA, kMmx | kSse | kSse2, 10, sseWord | kSse2},
      {0x100671, kMmx | kSse | kSse2, 10, sseWord | kSse2},  // extended family only
      {0x8000671, kMmx | kSse | kSse2, 10, sseWord | kSse2}, // bit 27, the last one read
      {0x10000671, kMmx | kSse, 8, kMmx},                    // bit 28 is not part of it
  };
  for (const Case& c : cases) {
    cpu.signature = c.eax;
    cpu.features = c.features;
    Detect();
    EXPECT_EQ(CpuType, c.type) << std::hex << c.eax;
    EXPECT_EQ(CpuFeatures, c.expectedFeatures) << std::hex << c.eax;
  }
}

TEST_F(CpuDetection, NoCpuidGivesEmptyNameNoSpeedAndFpuOnly) {
  cpu.cpuid = false;
  Detect();
  EXPECT_EQ(CpuFeatures, 1u);
  EXPECT_EQ(CpuType, 0);
  EXPECT_EQ(GetCpuName(), "");
  EXPECT_EQ(GetCpuSpeed(), 0u);
}

TEST_F(CpuDetection, SpeedStopsWhenThreeTrialsAgree) {
  cpu.signature = 0x0672;
  cpu.features = kMmx | kSse | kTsc;
  Detect();
  EXPECT_EQ(GetCpuName(), "Intel Pentium III");
  cpu.NewMeasurement({700, 451, 450, 452, 300});
  const CCpuSpeed speed = MeasureCpuSpeed();
  EXPECT_EQ(speed.trials, 4u);  // 700, 451, 450 disagree; 451, 450, 452 agree
  EXPECT_EQ(speed.raw, (700u + 451 + 450 + 452) / 4);
  // Trials that never agree stop at 20; their tick total passes 32 bits.
  std::vector<uint32_t> alternating;
  for (int i = 0; i < 20; ++i) alternating.push_back(i % 2 ? 4100 : 4000);
  cpu.NewMeasurement(alternating);
  const CCpuSpeed fast = MeasureCpuSpeed();
  EXPECT_EQ(fast.trials, 20u);
  EXPECT_GT(fast.ticks, uint64_t{UINT32_MAX});
  EXPECT_EQ(fast.normalised, 4050u);
}

// Only what every x86-64 processor gives: model, vendor and the vendor's feature word differ
// between hosts (on AMD the word read is the extended one), and the tables above cover them.
TEST(CpuMachine, EveryX8664ProcessorHasCpuidAndTheBaseFeatures) {
  CCpuProbe& machine = MachineCpuProbe();
  ASSERT_TRUE(machine.HasCpuid());
  const uint32_t base = machine.Cpuid(1).edx;
  for (uint32_t bit : {kCpuFpu, kCpuTsc, kCpuCmov, kCpuMmx, kCpuSse, kCpuSse2})
    EXPECT_TRUE(base & bit) << std::hex << bit;
  EXPECT_TRUE(machine.SseUsable());
  ResetCpuDetection();
  DetectCpu();
  EXPECT_TRUE(CpuFeatures & kCpuFpu);
  EXPECT_GE(CpuType, 0);
  EXPECT_LE(CpuType, 25);
  EXPECT_FALSE(GetCpuName().empty());
}

}  // namespace
