// The smart fill's crew: every item of every batch worked exactly once, and
// its writes seen by the caller when the batch returns.
#include <gtest/gtest.h>

#include <vector>

#include "smartfill/LookaheadCrew.h"

namespace vt {
namespace {

TEST(SmartFillCrew, WorksEveryItemOnceAndHandsBackItsWrites) {
  for (int threads : {1, 2, 8}) {
    LookaheadCrew crew(threads);
    std::vector<int> worked(300, 0);
    // Batches of changing sizes back to back, as the walk runs them: an item
    // taken twice, or one left out, or a batch that returns before its last
    // item is done, shows in the counts.
    for (int batch = 0; batch < 400; ++batch) {
      const int count = 1 + (batch * 37) % 300;
      crew.run(count, [&](int item) { worked[static_cast<size_t>(item)] += batch; });
      for (int item = 0; item < 300; ++item) {
        ASSERT_EQ(worked[static_cast<size_t>(item)], item < count ? batch : 0)
            << threads << " threads, batch " << batch << ", item " << item;
        worked[static_cast<size_t>(item)] = 0;
      }
    }
  }
}

}  // namespace
}  // namespace vt
