// Splits a row loop between two threads. Every pixel loop that uses it writes
// each output row from its inputs alone, so the result never depends on the split.
#pragma once
#include <cstdint>
#include <system_error>
#include <thread>

namespace vt {

// Calls fn(begin, end) on disjoint ranges that together cover [0, rows).
// Jobs below about a quarter of a million units of work stay on the calling
// thread: starting a thread would cost more than it saves.
template <class Fn>
void parallelRows(int rows, int64_t workPerRow, Fn&& fn) {
  constexpr int64_t kMinWorkForThread = 1 << 18;
  if (rows <= 1 || static_cast<int64_t>(rows) * workPerRow < kMinWorkForThread ||
      std::thread::hardware_concurrency() < 2) {
    if (rows > 0) fn(0, rows);
    return;
  }
  const int half = rows / 2;
  std::thread helper;
  try {
    helper = std::thread([&fn, half, rows] { fn(half, rows); });
  } catch (const std::system_error&) {
    fn(0, rows);  // no thread to be had: do it all here
    return;
  }
  fn(0, half);
  helper.join();
}

}  // namespace vt
