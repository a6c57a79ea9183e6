// The smart fill's own pseudo-random sequences. SynthesisRandom is the
// additive-feedback generator of the C library's srand/rand (it shuffles the
// fill list), kept per run so that a seeded run repeats exactly and other
// threads calling rand neither disturb it nor are disturbed; StepRandom gives
// each step of the walk its own candidates.
#pragma once
#include <array>
#include <cstdint>

namespace vt {

class SynthesisRandom {
 public:
  explicit SynthesisRandom(unsigned seed = 1) { reseed(seed); }

  // Same state as srand(seed): a Park-Miller run fills the 31 words, then 310
  // outputs are thrown away so the low-quality start never shows.
  void reseed(unsigned seed) {
    mState[0] = static_cast<int32_t>(seed == 0 ? 1u : seed);
    for (int i = 1; i < kDegree; ++i) {
      // Schrage's method for 16807 * word mod (2^31 - 1) without overflow,
      // in 64-bit arithmetic as the library does it.
      const int64_t word = mState[i - 1];
      const int64_t hi = word / 127773;
      const int64_t lo = word % 127773;
      int64_t next = 16807 * lo - 2836 * hi;
      if (next < 0) next += 2147483647;
      mState[i] = static_cast<int32_t>(next);
    }
    mFront = kSeparation;
    mRear = 0;
    for (int i = 0; i < 10 * kDegree; ++i) next();
  }

  // Same value as the next rand(): 0 ... 2^31 - 1.
  int next() {
    const uint32_t value = static_cast<uint32_t>(mState[mFront]) + static_cast<uint32_t>(mState[mRear]);
    mState[mFront] = static_cast<int32_t>(value);
    if (++mFront == kDegree) mFront = 0;
    if (++mRear == kDegree) mRear = 0;
    return static_cast<int>(value >> 1);
  }

  // rand() taken as unsigned, modulo n (n > 0).
  uint32_t below(uint32_t n) { return static_cast<uint32_t>(next()) % n; }

 private:
  static constexpr int kDegree = 31;
  static constexpr int kSeparation = 3;
  std::array<int32_t, kDegree> mState{};
  int mFront = kSeparation;
  int mRear = 0;
};

// The random candidates of one walk step: a sequence of its own, keyed by the
// run's stream and the step's entry in the fill list (each entry is one step,
// the refinement's revisits included). A step's candidates then do not depend
// on how many draws the steps before it used, so steps worked out ahead on
// other threads always draw what the walk would: the one-thread walk and every
// thread count give the same bytes without a shared sequence.
class StepRandom {
 public:
  StepRandom(uint64_t stream, uint32_t entry) : mState(mixed(stream ^ mixed(entry + kGolden))) {}

  // The next 32 bits: two per step of a SplitMix64 generator.
  uint32_t next() {
    if (mHaveSpare) {
      mHaveSpare = false;
      return static_cast<uint32_t>(mSpare >> 32);
    }
    mState += kGolden;
    mSpare = mixed(mState);
    mHaveSpare = true;
    return static_cast<uint32_t>(mSpare);
  }

  // 0 ... n - 1 by a multiplication (n > 0); the bias, n / 2^32, is far
  // below anything the fill could show.
  uint32_t below(uint32_t n) { return static_cast<uint32_t>((static_cast<uint64_t>(next()) * n) >> 32); }

  // The stream of one walk of a run: seed and walk mixed, so that the coarse
  // pass and the full walk draw independently.
  static uint64_t streamFor(unsigned seed, unsigned walk) {
    return mixed((static_cast<uint64_t>(seed) << 8 | walk) + kGolden);
  }

 private:
  static constexpr uint64_t kGolden = 0x9E3779B97F4A7C15ull;
  static uint64_t mixed(uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }

  uint64_t mState;
  uint64_t mSpare = 0;
  bool mHaveSpare = false;
};

}  // namespace vt
