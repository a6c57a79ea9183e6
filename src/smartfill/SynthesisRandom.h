// The smart fill's own pseudo-random sequence: the additive-feedback generator
// of the C library's srand/rand, kept per run so that a seeded run repeats
// exactly and other threads calling rand neither disturb it nor are disturbed.
#pragma once
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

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

  // The values of the next `count` calls of next(), a block at a time: in
  // order, the state is a run of the last 31 words, each new one the sum of
  // the words 3 and 31 places back, which a straight loop computes faster
  // than the circular state.
  void fill(uint32_t* out, size_t count) {
    constexpr size_t kBlock = 1024;
    std::array<uint32_t, kDegree + kBlock> words;
    while (count > 0) {
      const size_t n = std::min(count, kBlock);
      for (int i = 0; i < kDegree; ++i) words[static_cast<size_t>(i)] = static_cast<uint32_t>(mState[(mFront + i) % kDegree]);
      for (size_t i = 0; i < n; ++i) words[kDegree + i] = words[kDegree + i - kSeparation] + words[i];
      for (size_t i = 0; i < n; ++i) out[i] = words[kDegree + i] >> 1;
      for (size_t i = 0; i < kDegree; ++i) mState[i] = static_cast<int32_t>(words[n + i]);
      mFront = 0;
      mRear = kDegree - kSeparation;
      out += n;
      count -= n;
    }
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

// rand() % n by two multiplications instead of a division (exact for every
// 32-bit value: Lemire's remainder by a precomputed 64-bit inverse).
class Remainder {
 public:
  explicit Remainder(uint32_t n) : mModulus(n), mInverse(~uint64_t(0) / n + 1) {}
  uint32_t operator()(uint32_t value) const {
    const uint64_t fraction = mInverse * value;
    return static_cast<uint32_t>((static_cast<unsigned __int128>(fraction) * mModulus) >> 64);
  }

 private:
  uint32_t mModulus;
  uint64_t mInverse;
};

// The values of rand() of a run by their place in the sequence, made ahead of
// their use so that the random candidates of several pixels can be read at
// once, each from the place the one-thread walk would have reached. Values
// are made only in order: reading ahead never changes the sequence. The
// remainders (the draws proper) are left to the readers, which work in
// parallel, while the values can only be made one after the other.
class DrawStream {
 public:
  DrawStream(SynthesisRandom& generator, uint32_t n) : mGenerator(generator), mRemainder(n) {}

  // Makes the values at places [from, to) readable; those before `from` are
  // no longer needed. `from` never decreases.
  void prepare(uint64_t from, uint64_t to) {
    // Dropping the used values only once they fill half the buffer keeps the
    // copying well below the making.
    if (from - mBase > mValues.size() / 2) {
      const size_t drop = static_cast<size_t>(std::min<uint64_t>(from - mBase, mValues.size()));
      mValues.erase(mValues.begin(), mValues.begin() + static_cast<ptrdiff_t>(drop));
      mBase += drop;
    }
    const size_t have = mValues.size();
    if (mBase + have >= to) return;
    mValues.resize(static_cast<size_t>(to - mBase));
    mGenerator.fill(mValues.data() + have, mValues.size() - have);
  }

  // The prepared values from place `at` on, and the draw each stands for.
  const uint32_t* values(uint64_t place) const { return mValues.data() + (place - mBase); }
  const Remainder& remainder() const { return mRemainder; }
  uint32_t draw(uint64_t place) const { return mRemainder(*values(place)); }

 private:
  SynthesisRandom& mGenerator;
  Remainder mRemainder;
  std::vector<uint32_t> mValues;  // mValues[0] is the value at place mBase
  uint64_t mBase = 0;
};

}  // namespace vt
