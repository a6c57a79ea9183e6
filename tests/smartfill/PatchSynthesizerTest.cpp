// Tests of the smart fill's synthesis engine and of the worker's rectangle
// arithmetic, on small generated bitmaps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <future>
#include <map>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "smartfill/CandidateScorer.h"
#include "smartfill/DistanceOffsets.h"
#include "smartfill/FilledRect.h"
#include "smartfill/PatchSynthesizer.h"
#include "smartfill/StructureScenes.h"
#include "smartfill/SynthesisRandom.h"

namespace vt {
namespace {

constexpr uint8_t kFill = 255;  // the smart fill's mask: 255 = fill, 0 = keep

// A bitmap whose pixels are all different (and whose row padding is marked),
// and a mask that selects nothing.
struct Scene {
  std::unique_ptr<Bitmap> bitmap;
  std::vector<uint8_t> mask;

  Scene(int w, int h) : bitmap(Bitmap::create(w, h)), mask(size_t(w) * h, 0) {
    for (int y = 0; y < h; ++y) {
      std::memset(bitmap->row(y), 0xA5, size_t(bitmap->rowBytes()));
      for (int x = 0; x < w; ++x) {
        uint8_t* p = bitmap->pixel(x, y);
        p[0] = 255;
        p[1] = uint8_t(x * 7 + y * 3);
        p[2] = uint8_t(y * 11 + x);
        p[3] = uint8_t((x * y) ^ 0x5A);
      }
    }
  }
  int width() const { return bitmap->width(); }
  int height() const { return bitmap->height(); }
  void select(const RectI& r, uint8_t value = kFill) {
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) mask[size_t(y) * width() + x] = value;
  }
  std::vector<uint8_t> bytes() const {
    return {bitmap->data(), bitmap->data() + bitmap->byteCount()};
  }
  uint32_t word(int x, int y) const { return bitmap->view().word(x, y); }
  // A pixel word from its four bytes in memory order.
  static uint32_t argb(uint8_t a, uint8_t r, uint8_t g, uint8_t b) {
    const uint8_t bytes[4] = {a, r, g, b};
    uint32_t w;
    std::memcpy(&w, bytes, 4);
    return w;
  }
};

struct FillRun {
  SynthesisResult result;
  std::vector<double> progress;
};

// The synthesis proper, without the light correction (so that every filled
// pixel is a copy of a source pixel), unless asked for.
struct Refinements {
  bool matchLight = false;
  bool coarseGuide = true;
};

FillRun synthesize(Scene& s, const RectI& r, unsigned seed = 7, std::function<void(double)> extra = {},
                   Refinements refinements = {}) {
  PatchSynthesizer engine;
  engine.setSeed(seed);
  engine.setLightMatching(refinements.matchLight);
  engine.setCoarseGuide(refinements.coarseGuide);
  FillRun run;
  engine.setProgressHandler([&](double p) {
    run.progress.push_back(p);
    if (extra) extra(p);
  });
  run.result = engine.synthesizeRect(s.bitmap->view(), s.mask.data(), r.left, r.top, r.right, r.bottom);
  return run;
}

class SmartFillTest : public ::testing::Test {
 protected:
  void SetUp() override { resetFlags(); }
  void TearDown() override { resetFlags(); }
  static void resetFlags() {
    gSmartFillCancel = false;
    gSmartFillFaster = false;
    gSmartFillWriteRect.store({});
  }
};

TEST(ChannelCost, FollowsTheLogCurve) {
  const auto& table = channelCostTable();
  const std::pair<int, int> cases[] = {{0, 0},       {1, 16},      {-1, 16},     {2, 67},
                                       {-2, 67},     {4, 269},     {-4, 269},    {8, 1049},
                                       {16, 3821},   {32, 11592},  {64, 26134},  {128, 45035},
                                       {-128, 45035}, {255, 65418}, {-255, 65418}, {-256, 65536}};
  for (auto [d, cost] : cases) EXPECT_EQ(table[size_t(256 + d)], cost) << "d = " << d;
}

// A 6 x 1 row of greys 10, 20, 30, 10, 20, 30 with pixel 1 filled: copied
// from 4 its patch continues both neighbours, from 3 neither, and from 5 its
// right neighbour's source lies off the row.
TEST(BorderMismatch, CountsHowTheSourcesNeighboursDifferFromTheKnownOnes) {
  FilledRect f;
  f.width = 6;
  f.height = 1;
  for (uint8_t v : {10, 20, 30, 10, 20, 30}) f.source.push_back(uint32_t(v) * 0x01010101u);
  f.target = f.source;
  f.hole = {0, 1, 0, 0, 0, 0};
  f.usable = {1, 0, 1, 1, 1, 1};
  f.sourceOf.assign(6, {-1, -1});
  const auto& cost = channelCostTable();
  auto mismatchFrom = [&](int x) {
    f.sourceOf[1] = {x, 0};
    return borderMismatch(f);
  };
  EXPECT_EQ(mismatchFrom(4), 0);
  EXPECT_EQ(mismatchFrom(3), 4 * cost[256 + 10 - 30] + 4 * cost[256 + 30 - 20]);
  EXPECT_EQ(mismatchFrom(5), 4 * cost[256 + 10 - 20] + 4 * cost[0]);
}

TEST(Refinement, AppendsShrinkingCopiesOfTheHead) {
  std::vector<GridPoint> points;
  for (int i = 0; i < 100; ++i) points.push_back({i, -i});
  extendForRefinement(points);
  ASSERT_EQ(points.size(), 381u);
  size_t at = 100;
  for (size_t block : {75, 56, 42, 31, 23, 17, 12, 9, 6, 4, 3, 2, 1}) {
    for (size_t j = 0; j < block; ++j) ASSERT_EQ(points[at + j], points[j]) << "block " << block;
    at += block;
  }

  for (auto [n, extended] : {std::pair<size_t, size_t>{0, 0}, {1, 1}, {2, 3}}) {
    std::vector<GridPoint> small(n, GridPoint{3, 4});
    extendForRefinement(small);
    EXPECT_EQ(small.size(), extended) << "n = " << n;
  }
}

TEST(Progress, ReportsEvery1024EntriesCountingDown) {
  EXPECT_FLOAT_EQ(progressAt(2048, 3000), 0.3173333f);
  EXPECT_FLOAT_EQ(progressAt(1024, 3000), 0.6586667f);
  EXPECT_EQ(progressAt(0, 3000), 1.0f);
}

TEST(Offsets, EveryOffsetOnceNearestFirst) {
  for (auto [sx, sy] : {std::pair{1, 1}, {1, 6}, {7, 3}, {40, 25}}) {
    DistanceOffsets offsets;
    offsets.reset(sx, sy);
    std::set<std::pair<int, int>> seen;
    long previous = -1;
    size_t k = 0;
    for (; offsets.reach(k); ++k) {
      const GridPoint o = offsets[k];
      const long d2 = long(o.x) * o.x + long(o.y) * o.y;
      EXPECT_GE(d2, previous);
      previous = d2;
      EXPECT_LT(std::abs(o.x), sx);
      EXPECT_LT(std::abs(o.y), sy);
      seen.insert({o.x, o.y});
    }
    EXPECT_EQ(offsets[0], (GridPoint{0, 0}));
    EXPECT_EQ(k, offsets.totalCount());
    EXPECT_EQ(k, size_t(2 * sx - 1) * size_t(2 * sy - 1)) << sx << " x " << sy;
    EXPECT_EQ(seen.size(), k);
  }
}

#ifdef __GLIBC__
TEST(Random, RepeatsTheLibrarySequence) {
  for (unsigned seed : {0u, 1u, 7u, 1718000000u, 3000000000u}) {
    SynthesisRandom ours(seed);
    std::srand(seed);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(ours.next(), std::rand()) << "seed " << seed << " at " << i;
  }
}
#endif

// Each step draws from its own sequence: a key that lost the entry or the
// walk would hand every step the same candidates, and a bad range reduction
// would read past the source list or favour some of it.
TEST(Random, EachStepDrawsItsOwnEvenlySpreadCandidates) {
  for (uint32_t n : {1u, 3u, 758u, 90000u, 4294967295u}) {
    for (uint32_t entry = 0; entry < 200; ++entry) {
      StepRandom random(StepRandom::streamFor(5, 0), entry);
      for (int t = 0; t < 200; ++t) ASSERT_LT(random.below(n), n) << "n " << n;
    }
  }
  std::set<std::vector<uint32_t>> sequences;
  std::vector<int> counts(3, 0);
  for (unsigned walk : {0u, 1u})
    for (uint32_t entry = 0; entry < 1000; ++entry) {
      StepRandom random(StepRandom::streamFor(5, walk), entry);
      std::vector<uint32_t> first;
      for (int t = 0; t < 8; ++t) first.push_back(random.below(1u << 20));
      sequences.insert(first);
      for (int t = 0; t < 30; ++t) ++counts[random.below(3)];
    }
  EXPECT_EQ(sequences.size(), 2000u);
  for (int c : counts) EXPECT_NEAR(c, 20000, 600);
  // The same key gives the same draws: a seeded run repeats.
  StepRandom a(StepRandom::streamFor(9, 0), 77), b(StepRandom::streamFor(9, 0), 77);
  for (int t = 0; t < 50; ++t) EXPECT_EQ(a.next(), b.next());
}

// A 5 x 1 source, pixel values by column; column 3 may not be copied from.
class ScorerTest : public ::testing::Test {
 protected:
  static uint32_t pack(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    const uint8_t bytes[4] = {a, b, c, d};
    uint32_t w;
    std::memcpy(&w, bytes, 4);
    return w;
  }
  static uint32_t grey(uint8_t v) { return pack(v, v, v, v); }
  std::vector<uint32_t> pixels{grey(10), grey(100), grey(100), grey(0), grey(50)};
  std::vector<uint8_t> usable{1, 1, 1, 0, 1};
  CandidateScorer scorer{channelCostTable().data(), SourceGrid{pixels.data(), usable.data(), 5, 1}};

  int costAt(GridPoint candidate) {
    scorer.resetBest();
    scorer.score(candidate);
    return scorer.bestCost();
  }
};

TEST_F(ScorerTest, SumsTheChannelCostsOfEachNeighbour) {
  scorer.addNeighbour({0, 0}, pack(1, 2, 3, 4));  // the point itself never costs
  scorer.addNeighbour({1, 0}, pack(101, 98, 100, 104));
  EXPECT_EQ(costAt({0, 0}), 16 + 67 + 0 + 269);
  EXPECT_EQ(scorer.bestSource(), (GridPoint{0, 0}));
}

TEST_F(ScorerTest, OffSourceOrUnusableNeighboursCostTheFullPenalty) {
  scorer.addNeighbour({0, 0}, 0);
  scorer.addNeighbour({1, 0}, grey(0));
  EXPECT_EQ(costAt({2, 0}), 262144) << "column 3 is not usable, even though its value matches";

  scorer.clearNeighbours();
  scorer.addNeighbour({0, 0}, 0);
  scorer.addNeighbour({-1, 0}, grey(50));
  EXPECT_EQ(costAt({0, 0}), 262144) << "candidate neighbourhoods do not wrap to column 4";
  scorer.addNeighbour({0, 1}, grey(10));  // below the one-row grid
  EXPECT_EQ(costAt({1, 0}), 4 * channelCostTable()[256 + 40] + 262144);
}

TEST_F(ScorerTest, OnlyAStrictlyLowerSumReplacesTheBest) {
  scorer.addNeighbour({0, 0}, 0);
  scorer.addNeighbour({1, 0}, grey(90));
  scorer.resetBest();
  scorer.score({0, 0});  // neighbour at column 1 = 100: 10 off in each channel
  scorer.score({1, 0});  // neighbour at column 2 = 100: the same cost
  EXPECT_EQ(scorer.bestSource(), (GridPoint{0, 0}));
  scorer.score({2, 0});  // neighbour at column 3 unusable: dearer, abandoned
  EXPECT_EQ(scorer.bestSource(), (GridPoint{0, 0}));
  EXPECT_EQ(scorer.bestCost(), 4 * channelCostTable()[256 - 10]);

  scorer.clearNeighbours();
  scorer.addNeighbour({0, 0}, 0);
  scorer.addNeighbour({-1, 0}, grey(100));
  scorer.resetBest();
  scorer.score({1, 0});  // column 0 = 10: a poor match
  scorer.score({2, 0});  // column 1 = 100: exact
  EXPECT_EQ(scorer.bestCost(), 0);
  EXPECT_EQ(scorer.bestSource(), (GridPoint{2, 0}));
}

// The second case's rectangle is read in two runs of cells, the second
// beginning in the middle of row 218, where its hole lies.
TEST_F(SmartFillTest, FilledPixelsAreCopiesOfSourcePixelsAndTheRestIsUntouched) {
  struct Case {
    int width, height;
    RectI hole, rect;
  };
  for (const Case& c : {Case{40, 30, {12, 8, 20, 15}, {4, 2, 30, 24}}, Case{300, 230, {128, 215, 146, 222}, {0, 0, 300, 230}}}) {
    SCOPED_TRACE(c.width);
    Scene s(c.width, c.height);
    s.select(c.hole);
    const Scene original(c.width, c.height);
    std::set<uint32_t> sources;
    for (int y = c.rect.top; y < c.rect.bottom; ++y)
      for (int x = c.rect.left; x < c.rect.right; ++x)
        if (s.mask[size_t(y) * c.width + x] != kFill) sources.insert(original.word(x, y));

    const FillRun run = synthesize(s, c.rect);
    ASSERT_EQ(run.result, SynthesisResult::Filled);
    int changed = 0;
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        if (s.mask[size_t(y) * c.width + x] == kFill) {
          EXPECT_TRUE(sources.count(s.word(x, y))) << x << "," << y;
          changed += s.word(x, y) != original.word(x, y);
        } else {
          EXPECT_EQ(s.word(x, y), original.word(x, y)) << x << "," << y;
        }
      }
      // Row padding is never written.
      const size_t used = 4 * size_t(c.width);
      EXPECT_EQ(0, std::memcmp(s.bitmap->row(y) + used, original.bitmap->row(y) + used, size_t(s.bitmap->rowBytes()) - used));
    }
    EXPECT_GT(changed, c.hole.width() * c.hole.height() / 2);

    Scene again(c.width, c.height);
    again.select(c.hole);
    synthesize(again, c.rect);
    EXPECT_EQ(again.bytes(), s.bytes()) << "the same seed repeats the run";
  }
}

// Vertical stripes two pixels wide: every hole pixel has an exact match, so a
// sound search continues the stripes through the hole.
TEST_F(SmartFillTest, ContinuesARegularTexture) {
  Scene s(48, 40);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 48; ++x) s.bitmap->view().setWord(x, y, (x / 2) % 2 ? 0xFF2040C0u : 0xFFE0C020u);
  s.select({16, 12, 32, 28});
  ASSERT_EQ(synthesize(s, {0, 0, 48, 40}).result, SynthesisResult::Filled);
  int matching = 0;
  for (int y = 12; y < 28; ++y)
    for (int x = 16; x < 32; ++x) {
      const uint32_t above = s.word(x, 0);
      matching += s.word(x, y) == above;
    }
  EXPECT_GE(matching, 16 * 16 * 9 / 10);
}

// A hole at the rectangle's top edge with a dark band along the bottom: the
// neighbours above the top row would be the bottom rows if the rectangle
// wrapped, and the fill would paint the top dark.
TEST_F(SmartFillTest, AHoleAtTheEdgeTakesNoColourFromTheFarSide) {
  for (unsigned seed : {1u, 7u, 40u}) {
    Scene s(48, 36);
    std::mt19937 noise(seed);
    for (int y = 0; y < 36; ++y)
      for (int x = 0; x < 48; ++x) {
        const uint8_t g = uint8_t(150 + noise() % 40);
        s.bitmap->view().setWord(x, y, y >= 28 ? 0xFF0A0A0Au : Scene::argb(255, 40, g, 30));
      }
    s.select({12, 0, 36, 6});
    ASSERT_EQ(synthesize(s, {0, 0, 48, 36}, seed).result, SynthesisResult::Filled);
    for (int y = 0; y < 6; ++y)
      for (int x = 12; x < 36; ++x) ASSERT_GT(s.bitmap->pixel(x, y)[2], 100) << x << "," << y << " seed " << seed;
  }

  // One pixel at the left end of a row: its only neighbours are to its right.
  Scene row(6, 1);
  const uint8_t greys[6] = {0, 140, 160, 234, 139, 145};
  for (int x = 0; x < 6; ++x) std::memset(row.bitmap->pixel(x, 0), greys[x], 4);
  row.mask[0] = kFill;
  ASSERT_EQ(synthesize(row, {0, 0, 6, 1}).result, SynthesisResult::Filled);
  EXPECT_EQ(row.bitmap->pixel(0, 0)[1], 140) << "234 would be a neighbour taken from the far end";
}

// A wall lit from a corner (brightness rising across it) with a coarse grain:
// patches copied from brighter or darker places leave steps in the hole
// unless the light is matched to its border; the grain must survive that.
// Ten seeds: one fill's error of the light varies with its seed by a factor
// of two.
TEST_F(SmartFillTest, LightIsMatchedAtTheBorderAndTheGrainKept) {
  constexpr int kW = 96, kH = 64;
  const RectI hole{32, 20, 64, 44};
  auto makeWall = [&] {
    Scene s(kW, kH);
    std::mt19937 noise(3);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const uint8_t v = uint8_t(std::clamp(40 + 2 * x + y * 3 / 2 + int(noise() % 61) - 30, 0, 255));
        s.bitmap->view().setWord(x, y, Scene::argb(255, v, v, v));
      }
    return s;
  };
  const Scene truth = makeWall();
  // The error of the light: of the means of 8 x 8 blocks, as the grain
  // differs pixel by pixel whatever the fill; and the grain against the
  // truth's.
  auto errorAndGrain = [&](const Scene& s) {
    double error = 0, grain = 0, truthGrain = 0;
    int blocks = 0;
    for (int by = hole.top; by < hole.bottom; by += 8)
      for (int bx = hole.left; bx < hole.right; bx += 8) {
        int sum = 0;
        for (int y = by; y < by + 8; ++y)
          for (int x = bx; x < bx + 8; ++x) sum += int(s.bitmap->pixel(x, y)[1]) - int(truth.bitmap->pixel(x, y)[1]);
        error += std::abs(sum) / 64.0;
        ++blocks;
      }
    for (int y = hole.top; y < hole.bottom; ++y)
      for (int x = hole.left; x < hole.right; ++x) {
        grain += std::abs(int(s.bitmap->pixel(x, y)[1]) - int(s.bitmap->pixel(x + 1, y)[1]));
        truthGrain += std::abs(int(truth.bitmap->pixel(x, y)[1]) - int(truth.bitmap->pixel(x + 1, y)[1]));
      }
    return std::pair{error / blocks, grain / truthGrain};
  };
  double plainError = 0, matchedError = 0;
  for (unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u}) {
    Scene plain = makeWall(), matched = makeWall();
    plain.select(hole);
    matched.select(hole);
    // The walk alone, so that the light correction is what differs.
    ASSERT_EQ(synthesize(plain, {0, 0, kW, kH}, seed, {}, {false, false}).result, SynthesisResult::Filled);
    ASSERT_EQ(synthesize(matched, {0, 0, kW, kH}, seed, {}, {true, false}).result, SynthesisResult::Filled);
    plainError += errorAndGrain(plain).first;
    const auto [error, grain] = errorAndGrain(matched);
    matchedError += error;
    EXPECT_GT(grain, 0.7) << "the grain was smoothed away, seed " << seed;
  }
  EXPECT_LT(matchedError, 0.8 * plainError);
}

// Scenes with a known truth, an object pasted over their middle and removed
// with the mask grown by 4 px: the straight edges that cross the hole (brick
// mortar, fence rails and pickets, a skirting board, a horizon) continue
// within 2 px of where they belong, and the coarse pass that carries them
// matters (the fence's pickets break up without it).
TEST_F(SmartFillTest, StraightEdgesContinueAcrossTheHole) {
  const auto all = scenes::structureScenes();
  auto fill = [](const scenes::StructureScene& scene, bool coarseGuide, unsigned seed = 3) {
    auto work = scene.picture->clone();
    PatchSynthesizer engine;
    engine.setSeed(seed);
    engine.setCoarseGuide(coarseGuide);
    engine.synthesizeRect(work->view(), scene.mask.data(), 0, 0, scenes::kSceneWidth, scenes::kSceneHeight);
    return work;
  };
  for (const auto& scene : all) {
    if (scene.horizontalEdges.empty() && scene.verticalEdges.empty()) continue;
    SCOPED_TRACE(scene.name);
    const auto guided = fill(scene, true);
    const scenes::EdgeFit fit = scenes::edgeFit(*guided, scene);
    ASSERT_GT(fit.samples, 0);
    EXPECT_GE(fit.within2, fit.samples * 9 / 10) << fit.within2 << " of " << fit.samples;
    if (scene.name != "fence") continue;
    double withGuide = 0, without = 0;
    for (unsigned seed : {1u, 2u}) {
      withGuide += scenes::meanErrorInHole(*fill(scene, true, seed), scene);
      without += scenes::meanErrorInHole(*fill(scene, false, seed), scene);
    }
    EXPECT_LT(withGuide, 0.75 * without);
  }
}

TEST_F(SmartFillTest, ProgressCountsDownToExactlyOne) {
  Scene s(50, 40);
  s.select({0, 0, 50, 15});
  s.select({0, 15, 8, 16});  // 758 pixels: 3004 entries after refinement
  const FillRun run = synthesize(s, {0, 0, 50, 40}, 7, {}, {false, false});
  ASSERT_EQ(run.result, SynthesisResult::Filled);
  const std::vector<double> expected{0.0, progressAt(2048, 3004), progressAt(1024, 3004), 1.0};
  EXPECT_EQ(run.progress, expected);

  Scene one(10, 10);
  one.select({4, 4, 5, 5});
  const FillRun single = synthesize(one, {0, 0, 10, 10}, 7, {}, {false, false});
  EXPECT_EQ(single.result, SynthesisResult::Filled);
  EXPECT_EQ(single.progress, (std::vector<double>{0.0, 1.0}));

  // With the coarse pass first, the bar moves while it runs too (its first
  // quarter) and still ends at exactly 1.0.
  Scene guided(50, 40);
  guided.select({0, 0, 50, 15});
  guided.select({0, 15, 8, 16});
  const FillRun withGuide = synthesize(guided, {0, 0, 50, 40}, 7, {}, {false, true});
  ASSERT_GE(withGuide.progress.size(), 3u);
  EXPECT_EQ(withGuide.progress.front(), 0.0);
  EXPECT_EQ(withGuide.progress.back(), 1.0);
  EXPECT_TRUE(std::is_sorted(withGuide.progress.begin(), withGuide.progress.end()));
  EXPECT_TRUE(std::any_of(withGuide.progress.begin(), withGuide.progress.end(),
                          [](double p) { return p > 0.0 && p <= 0.25; }));
}

TEST_F(SmartFillTest, RunsWithNothingToFillLeaveTheBitmapAlone) {
  for (bool faster : {false, true}) {
    Scene s(20, 16);
    gSmartFillFaster = faster;
    gSmartFillWriteRect.store({0, 0, 20, 16});
    const auto before = s.bytes();
    for (const RectI& r : {RectI{0, 0, 20, 16}, RectI{5, 5, 5, 9}, RectI{8, 6, 4, 10}, RectI{2, 9, 12, 3}}) {
      const FillRun run = synthesize(s, r);
      EXPECT_EQ(run.result, SynthesisResult::NothingToFill);
      EXPECT_EQ(run.progress, std::vector<double>{0.0});
    }
    EXPECT_EQ(s.bytes(), before) << "faster " << faster;
  }
}

TEST_F(SmartFillTest, AFullySelectedRectangleHasNoSource) {
  Scene s(20, 16);
  s.select({4, 4, 12, 12});
  const auto before = s.bytes();
  const FillRun run = synthesize(s, {4, 4, 12, 12});
  EXPECT_EQ(run.result, SynthesisResult::NoSource);
  EXPECT_EQ(run.progress, std::vector<double>{0.0});
  EXPECT_EQ(s.bytes(), before);
}

TEST_F(SmartFillTest, APartlySelectedPixelIsFilledAndCopiedFrom) {
  Scene s(3, 1);
  s.mask = {kFill, 128, kFill};
  const uint32_t middle = s.word(1, 0);
  ASSERT_EQ(synthesize(s, {0, 0, 3, 1}).result, SynthesisResult::Filled);
  for (int x = 0; x < 3; ++x) EXPECT_EQ(s.word(x, 0), middle);
}

TEST_F(SmartFillTest, ACancelledRunLeavesTheBitmapByteIdentical) {
  Scene s(50, 40);
  s.select({10, 10, 40, 30});
  const auto before = s.bytes();
  // Cancelled at the very last progress point, when everything is synthesized.
  const FillRun run = synthesize(s, {0, 0, 50, 40}, 7, [](double p) {
    if (p == 1.0) gSmartFillCancel = true;
  });
  EXPECT_EQ(run.result, SynthesisResult::Cancelled);
  EXPECT_EQ(run.progress.back(), 1.0);
  EXPECT_EQ(s.bytes(), before);

  // A flag left over from an earlier cancel is cleared when a run starts.
  gSmartFillCancel = true;
  EXPECT_EQ(synthesize(s, {0, 0, 50, 40}).result, SynthesisResult::Filled);
  EXPECT_NE(s.bytes(), before);
}

// As the dialog does it: the run on a worker thread, Cancel on this one.
TEST_F(SmartFillTest, CancelFromAnotherThreadStopsAtAProgressPoint) {
  Scene s(120, 100);
  s.select({30, 20, 90, 80});
  const auto before = s.bytes();
  std::promise<void> reached, cancelled;
  std::vector<double> progress;
  SynthesisResult result = SynthesisResult::Filled;
  std::thread worker([&] {
    PatchSynthesizer engine;
    engine.setSeed(3);
    engine.setProgressHandler([&](double p) {
      progress.push_back(p);
      if (progress.size() == 2) {  // the first point after the start
        reached.set_value();
        cancelled.get_future().wait();
      }
    });
    result = engine.synthesizeRect(s.bitmap->view(), s.mask.data(), 0, 0, 120, 100);
  });
  reached.get_future().wait();
  gSmartFillCancel = true;
  cancelled.set_value();
  worker.join();
  EXPECT_EQ(result, SynthesisResult::Cancelled);
  EXPECT_EQ(progress.size(), 2u) << "the flag is read right after the report";
  EXPECT_LT(progress.back(), 1.0);
  EXPECT_EQ(s.bytes(), before);
}

// At half resolution, as the worker runs it: every selected pixel becomes a
// copy of a pixel outside the selection, every other pixel keeps its own,
// whatever the selection's edges; and the way back up continues the source's
// own detail instead of painting one value per block.
TEST_F(SmartFillTest, HalfResolutionChangesExactlyTheSelectedPixels) {
  struct Case {
    const char* name;
    int width, height;
    RectI selection;
    int radius;
  };
  const Case cases[] = {
      {"odd edges", 40, 30, {11, 9, 24, 18}, 50},
      {"one pixel wide, odd column", 40, 30, {17, 4, 18, 20}, 100},
      {"one pixel high, no margin above or below", 40, 30, {5, 13, 30, 14}, 20},
      {"the last column of an odd-width image", 41, 30, {38, 8, 41, 16}, 100},
      {"the bottom-right corner of an odd image", 41, 31, {36, 27, 41, 31}, 60},
      {"one pixel at odd coordinates, small radius", 300, 200, {133, 101, 134, 102}, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s(c.width, c.height);
    const Scene original(c.width, c.height);
    s.select(c.selection);
    const RectF bounds{double(c.selection.left), double(c.selection.top), double(c.selection.width()),
                       double(c.selection.height())};
    const SmartFillArea area = workingRect(bounds, c.radius, true, c.width, c.height);
    gSmartFillFaster = true;
    gSmartFillWriteRect.store(area.write);
    ASSERT_EQ(synthesize(s, area.fetch).result, SynthesisResult::Filled);

    std::set<uint32_t> unselected;
    for (int y = area.fetch.top; y < area.fetch.bottom; ++y)
      for (int x = area.fetch.left; x < area.fetch.right; ++x)
        if (s.mask[size_t(y) * c.width + x] == 0) unselected.insert(original.word(x, y));
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) {
        if (s.mask[size_t(y) * c.width + x] == 0) {
          ASSERT_EQ(s.word(x, y), original.word(x, y)) << "unselected " << x << "," << y;
          continue;
        }
        ASSERT_TRUE(unselected.count(s.word(x, y))) << "left as it was or badly copied: " << x << "," << y;
      }
    // Every pixel of the scene differs: a block whose four pixels are all
    // alike is one value painted four times, a mosaic.
    for (int y = area.write.top; y + 1 < area.write.bottom; y += 2)
      for (int x = area.write.left; x + 1 < area.write.right; x += 2) {
        if (s.mask[size_t(y) * c.width + x] == 0 || s.mask[size_t(y + 1) * c.width + x + 1] == 0) continue;
        if (s.mask[size_t(y + 1) * c.width + x] == 0 || s.mask[size_t(y) * c.width + x + 1] == 0) continue;
        const uint32_t v = s.word(x, y);
        EXPECT_FALSE(s.word(x + 1, y) == v && s.word(x, y + 1) == v && s.word(x + 1, y + 1) == v) << x << "," << y;
      }
  }
}

// A write area beyond the image (a careless caller) is clipped to the
// sampled rectangle; the row padding is never touched.
TEST_F(SmartFillTest, HalfResolutionWriteAreaStaysInsideTheImage) {
  Scene s(20, 14);
  s.select({0, 0, 8, 6});
  const Scene original(20, 14);
  gSmartFillFaster = true;
  gSmartFillWriteRect.store({-4, -4, 26, 20});
  ASSERT_EQ(synthesize(s, {0, 0, 12, 10}).result, SynthesisResult::Filled);
  for (int y = 0; y < 14; ++y)
    for (int x = 0; x < 20; ++x) {
      if (x >= 8 || y >= 6) {
        EXPECT_EQ(s.word(x, y), original.word(x, y)) << x << "," << y;
      } else {
        EXPECT_NE(s.word(x, y), original.word(x, y)) << x << "," << y;
      }
    }
  for (int y = 0; y < 14; ++y) EXPECT_EQ(0, std::memcmp(s.bitmap->row(y) + 80, original.bitmap->row(y) + 80, 48));
}

// Every thread count gives the bytes of the one-thread walk. Steps worked out
// ahead go stale or wait in every way the walk knows: small holes put the
// steps of a window next to each other, so steps are held back and steps
// after them near them must wait, and the refinement copies rework pixels
// that others use as neighbours; the two-colour pictures and the grey with
// dots have many perfect matches, from the neighbours' sources or from a
// random candidate (whose commits change nothing, so are not written), and
// many candidates of equal cost, so a tie broken the wrong way would drift.
TEST_F(SmartFillTest, EveryThreadCountGivesTheSameBytes) {
  enum class Picture { Distinct, Noise, TwoColours, TwoColourNoise, Dots };
  struct Case {
    const char* name;
    Picture picture;
    RectI hole;
    bool faster;
    unsigned seed;
    int seeds = 1;  // tried at once
  };
  const Case cases[] = {
      {"distinct pixels, centre", Picture::Distinct, {20, 15, 44, 35}, false, 3},
      {"noise, top edge", Picture::Noise, {10, 0, 40, 12}, false, 11},
      {"noise, corner, faster", Picture::Noise, {41, 33, 64, 48}, true, 5},
      {"two colours, centre", Picture::TwoColours, {18, 12, 46, 36}, false, 8},
      {"two colours, faster", Picture::TwoColours, {17, 11, 45, 37}, true, 2},
      {"two-colour noise, left edge", Picture::TwoColourNoise, {0, 10, 30, 40}, false, 4},
      {"noise, small hole", Picture::Noise, {30, 20, 36, 25}, false, 9},
      {"two colours, small hole", Picture::TwoColours, {5, 30, 11, 34}, false, 6},
      {"grey with dots", Picture::Dots, {12, 8, 52, 40}, false, 12},
      {"noise, three seeds", Picture::Noise, {20, 15, 44, 35}, false, 13, 3},
      {"two colours, three seeds, faster", Picture::TwoColours, {17, 11, 45, 37}, true, 14, 3},
  };
  WalkStatistics parallel;  // summed over the runs with more than one thread
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> reference;
    for (int threads : {1, 2, 3, 8}) {
      Scene s(64, 48);
      std::mt19937 noise(c.seed);
      for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
          if (c.picture == Picture::Noise) s.bitmap->view().setWord(x, y, uint32_t(noise()) | 0xFFu);
          if (c.picture == Picture::TwoColours) s.bitmap->view().setWord(x, y, (x / 3 + y / 2) % 2 ? 0xFF3060A0u : 0xFFA06030u);
          if (c.picture == Picture::TwoColourNoise) s.bitmap->view().setWord(x, y, noise() % 2 ? 0xFF3060A0u : 0xFFA06030u);
          if (c.picture == Picture::Dots) s.bitmap->view().setWord(x, y, noise() % 16 ? 0xFF808080u : uint32_t(noise()) | 0xFFu);
        }
      s.select(c.hole);
      const RectF bounds{double(c.hole.left), double(c.hole.top), double(c.hole.width()), double(c.hole.height())};
      const SmartFillArea area = workingRect(bounds, 100, c.faster, 64, 48);
      gSmartFillFaster = c.faster;
      gSmartFillWriteRect.store(area.write);
      PatchSynthesizer engine;
      engine.setSeed(c.seed);
      engine.setThreadCount(threads);
      engine.setSeedsToTry(c.seeds);
      ASSERT_EQ(engine.synthesizeRect(s.bitmap->view(), s.mask.data(), area.fetch.left, area.fetch.top,
                                      area.fetch.right, area.fetch.bottom),
                SynthesisResult::Filled);
      if (threads == 1) reference = s.bytes();
      else EXPECT_TRUE(s.bytes() == reference) << threads << " threads";
      const WalkStatistics& w = engine.walkStatistics();
      if (threads > 1) {
        parallel.staleNeighbours += w.staleNeighbours;
        parallel.heldBack += w.heldBack;
        parallel.matchedByNeighbours += w.matchedByNeighbours;
        parallel.matchedByDraws += w.matchedByDraws;
        parallel.searchedForMoreOffsets += w.searchedForMoreOffsets;
      }
    }
  }
  // Each way of going stale was met, or the table would prove less than it seems.
  EXPECT_GT(parallel.staleNeighbours, 0);
  EXPECT_GT(parallel.heldBack, 0);
  EXPECT_GT(parallel.matchedByNeighbours, 0);
  EXPECT_GT(parallel.matchedByDraws, 0);
  EXPECT_GT(parallel.searchedForMoreOffsets, 0);
}

// Several seeds at once keep the fill that meets the border best, which is
// the fill its seed gives alone. For some of the seeds the first fill is
// not the best one, or a run that always kept the first would pass.
TEST_F(SmartFillTest, SeveralSeedsKeepTheFillThatMeetsTheBorderBest) {
  auto makeWall = [] {
    Scene s(64, 48);
    std::mt19937 noise(21);
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x) {
        const uint8_t v = uint8_t(std::clamp(30 + 3 * x + int(noise() % 41) - 20, 0, 255));
        s.bitmap->view().setWord(x, y, Scene::argb(255, v, v, v));
      }
    s.select({22, 16, 42, 32});
    return s;
  };
  bool keptAnother = false;
  for (unsigned seed : {40u, 41u, 42u, 43u}) {
    SCOPED_TRACE(seed);
    auto fill = [&](unsigned first, int seeds, PatchSynthesizer::SeedChoice* choice = nullptr) {
      Scene s = makeWall();
      PatchSynthesizer engine;
      engine.setSeed(first);
      engine.setSeedsToTry(seeds);
      EXPECT_EQ(engine.synthesizeRect(s.bitmap->view(), s.mask.data(), 0, 0, 64, 48), SynthesisResult::Filled);
      if (choice) *choice = engine.seedChoice();
      return s.bytes();
    };
    PatchSynthesizer::SeedChoice choice;
    const std::vector<uint8_t> several = fill(seed, 4, &choice);
    ASSERT_EQ(choice.mismatch.size(), 4u);
    const auto best = std::min_element(choice.mismatch.begin(), choice.mismatch.end());
    EXPECT_EQ(choice.kept, best - choice.mismatch.begin());
    EXPECT_EQ(several, fill(seedTried(seed, choice.kept), 1));
    keptAnother |= choice.kept != 0;
  }
  EXPECT_TRUE(keptAnother);
}

TEST(WorkingRect, GrowsTheSelectionByTheRadiusAndClipsToTheImage) {
  struct Case {
    RectF selection;
    int radius;
    bool faster;
    RectI fetch, write;
  };
  const Case cases[] = {
      // radius 0: the bounds truncated to whole pixels
      {{10.6, 20.2, 30.9, 15.5}, 0, false, {10, 20, 41, 35}, {10, 20, 41, 35}},
      // 50 %: 15 on each side horizontally, 5 vertically
      {{40, 40, 30, 10}, 50, false, {25, 35, 85, 55}, {25, 35, 85, 55}},
      // touching the edges: clipped at 0 and at the image size
      {{2, 3, 90, 70}, 100, false, {0, 0, 100, 80}, {0, 0, 100, 80}},
      // faster: x = 3.7, width 10.2 touches columns 3 ... 13: written are the
      // whole blocks around them, 2 ... 13; the fetched rectangle holds them
      // and two blocks more on each side
      {{3.7, 5.0, 10.2, 7.0}, 0, true, {0, 0, 18, 16}, {2, 4, 14, 12}},
      {{3.7, 5.0, 10.2, 7.0}, 100, true, {0, 0, 24, 20}, {2, 4, 14, 12}},
      {{33.0, 21.0, 1.0, 1.0}, 50, true, {28, 16, 38, 26}, {32, 20, 34, 22}},
      // faster beyond the image: both clipped to it
      {{-5.5, 71.0, 20.0, 20.0}, 10, true, {0, 66, 20, 80}, {0, 70, 16, 80}},
      // an odd image width: the last blocks are one column wide
      {{90.0, 10.0, 9.0, 9.0}, 100, true, {80, 0, 99, 28}, {90, 10, 99, 20}},
  };
  for (const Case& c : cases) {
    const SmartFillArea area = workingRect(c.selection, c.radius, c.faster, c.faster ? 99 : 100, 80);
    EXPECT_EQ(area.fetch, c.fetch) << c.selection.x << " r " << c.radius;
    EXPECT_EQ(area.write, c.write) << c.selection.x << " r " << c.radius;
  }
}

}  // namespace
}  // namespace vt
