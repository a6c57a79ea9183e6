#include "platform/AvailableMemory.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>

#include "platform/Bitmap.h"

namespace vt {

namespace {

constexpr uint64_t kUnlimited = std::numeric_limits<uint64_t>::max();

// A number alone in a file (cgroup files); kUnlimited when the file is
// missing, says "max", or holds the kernel's "no limit" value.
uint64_t numberInFile(const std::string& path) {
  std::ifstream file(path);
  std::string text;
  if (!(file >> text) || text == "max") return kUnlimited;
  try {
    const uint64_t value = std::stoull(text);
    return value >= (uint64_t(1) << 62) ? kUnlimited : value;
  } catch (...) {
    return kUnlimited;
  }
}

uint64_t memAvailable() {
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  uint64_t kilobytes = 0;
  std::string unit;
  while (meminfo >> key >> kilobytes >> unit)
    if (key == "MemAvailable:") return kilobytes * 1024;
  return physicalMemoryBytes();
}

// What is left under a limit: limit minus usage, or kUnlimited.
uint64_t leftUnder(uint64_t limit, uint64_t usage) {
  if (limit == kUnlimited) return kUnlimited;
  if (usage == kUnlimited) usage = 0;
  return limit > usage ? limit - usage : 0;
}

// The memory left to this process's cgroup, under v2 (memory.max) or v1
// (memory.limit_in_bytes), looked up at the cgroup's own folder and at the
// root of a namespaced mount.
uint64_t cgroupMemoryLeft() {
  std::ifstream cgroups("/proc/self/cgroup");
  std::string line;
  uint64_t left = kUnlimited;
  while (std::getline(cgroups, line)) {
    const size_t first = line.find(':'), second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    if (controllers.empty()) {  // v2
      for (const std::string& dir : {"/sys/fs/cgroup" + path, std::string("/sys/fs/cgroup")})
        left = std::min(left, leftUnder(numberInFile(dir + "/memory.max"), numberInFile(dir + "/memory.current")));
    } else if (("," + controllers + ",").find(",memory,") != std::string::npos) {  // v1
      for (const std::string& dir : {"/sys/fs/cgroup/memory" + path, std::string("/sys/fs/cgroup/memory")})
        left = std::min(left, leftUnder(numberInFile(dir + "/memory.limit_in_bytes"),
                                        numberInFile(dir + "/memory.usage_in_bytes")));
    }
  }
  return left;
}

// Address space left under ulimit -v.
uint64_t addressSpaceLeft() {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kUnlimited;
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmSize:") {
      uint64_t kilobytes = 0;
      status >> kilobytes;
      return leftUnder(limit.rlim_cur, kilobytes * 1024);
    }
    status.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  }
  return limit.rlim_cur;
}

}  // namespace

uint64_t availableMemoryBytes() {
  return std::min({memAvailable(), cgroupMemoryLeft(), addressSpaceLeft()});
}

std::string memorySizeText(uint64_t bytes) {
  char text[32];
  if (bytes >= (uint64_t(1) << 30))
    std::snprintf(text, sizeof text, "%.1f GB", double(bytes) / double(uint64_t(1) << 30));
  else
    std::snprintf(text, sizeof text, "%llu MB", static_cast<unsigned long long>((bytes + (1 << 20) - 1) >> 20));
  return text;
}

}  // namespace vt
