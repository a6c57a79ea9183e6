/*
 * Works out how many CPUs and how much memory the process may use. The text of /proc/self/cgroup
 * names the process's groups; readCgroupLimits() turns it into folders, reads the limit files
 * there and in the ancestors, and keeps the tightest values. computeUsableCpus() and
 * usableMemoryBytes() then combine these with the affinity mask and the physical memory.
 * Throughout, 0 stands for "no limit known", so absent files need no separate error path. The
 * public getters keep their first result for the life of the process.
 */
#include "platform/SystemResources.h"

#include <malloc.h>

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace vt::system {
namespace detail {
namespace {

// A file that cannot be opened gives an empty string, which the parsers below turn into 0.
std::string firstLineOf(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// The folder of `path` and each of its ancestors up to `mount`, innermost first.
std::vector<std::string> groupAndAncestors(const std::string& mount, std::string path) {
  std::vector<std::string> folders;
  // With the path /a/b this collects mount/a/b and mount/a; the mount itself is added after the
  // loop. The path "/" gives the mount alone.
  while (!path.empty() && path != "/") {
    folders.push_back(mount + path);
    path.erase(path.find_last_of('/'));
  }
  folders.push_back(mount);
  return folders;
}

// "max 100000" (none) or "200000 100000" (2 CPUs).
double cpusOfCpuMax(const std::string& line) {
  std::istringstream in(line);
  std::string quota;
  double period = 0;
  if (!(in >> quota >> period) || quota == "max" || period <= 0) return 0;
  const double q = std::atof(quota.c_str());
  return q > 0 ? q / period : 0;
}

uint64_t bytesOf(const std::string& line) {
  if (line.empty() || line == "max") return 0;
  const unsigned long long v = std::strtoull(line.c_str(), nullptr, 10);
  // Version 1 writes "no limit" as the largest page-aligned value.
  return v >= (uint64_t(1) << 62) ? 0 : uint64_t(v);
}

// A plain minimum would let 0, meaning no limit, win over real limits, so 0 is ignored as input
// and replaced when it is the current value.
void tighten(double* limit, double v) {
  if (v > 0 && (*limit == 0 || v < *limit)) *limit = v;
}
void tighten(uint64_t* limit, uint64_t v) {
  if (v > 0 && (*limit == 0 || v < *limit)) *limit = v;
}

}  // namespace

CgroupLimits readCgroupLimits(const std::string& procSelfCgroup, const std::string& root) {
  CgroupLimits limits;
  std::istringstream lines(procSelfCgroup);
  for (std::string line; std::getline(lines, line);) {
    // hierarchy-id:controllers:path
    const size_t first = line.find(':'), second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    // Taken to the end of the line, so a path that itself contains colons stays whole.
    const std::string path = line.substr(second + 1);
    if (controllers.empty()) {  // version 2: one hierarchy for all
      for (const std::string& folder : groupAndAncestors(root, path)) {
        tighten(&limits.cpus, cpusOfCpuMax(firstLineOf(folder + "/cpu.max")));
        tighten(&limits.memoryBytes, bytesOf(firstLineOf(folder + "/memory.max")));
      }
      continue;
    }
    std::vector<std::string> names;
    std::istringstream list(controllers);
    for (std::string name; std::getline(list, name, ',');) names.push_back(name);
    // A version 1 hierarchy is looked for under its full controller list, for example
    // root/cpu,cpuacct.
    const std::string mount = root + "/" + controllers;
    // Compares whole names, so "cpuset" or "cpuacct" is not taken for "cpu".
    const auto has = [&](const char* name) { return std::find(names.begin(), names.end(), name) != names.end(); };
    for (const std::string& folder : groupAndAncestors(mount, path)) {
      if (has("cpu")) {
        const double quota = std::atof(firstLineOf(folder + "/cpu.cfs_quota_us").c_str());
        const double period = std::atof(firstLineOf(folder + "/cpu.cfs_period_us").c_str());
        // Version 1 writes -1 for no quota, and a missing file reads as 0; both fail this test.
        if (quota > 0 && period > 0) tighten(&limits.cpus, quota / period);
      }
      if (has("memory")) tighten(&limits.memoryBytes, bytesOf(firstLineOf(folder + "/memory.limit_in_bytes")));
    }
  }
  return limits;
}

// The quota is rounded up, so 1.5 gives 2 and 0.5 gives 1. Taking off 1e-9 first keeps a quotient
// that lands a hair above 2 from becoming 3. The quota can only lower the count, never raise it.
int computeUsableCpus(const CgroupLimits& limits) {
  int cpus = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  cpu_set_t set;
  CPU_ZERO(&set);
  // If the call fails, the hardware count from above stands.
  if (sched_getaffinity(0, sizeof set, &set) == 0) cpus = std::max(1, CPU_COUNT(&set));
  // A quota of 1.5 CPUs keeps two threads busy part of the time.
  if (limits.cpus > 0) cpus = std::min(cpus, std::max(1, static_cast<int>(std::ceil(limits.cpus - 1e-9))));
  return cpus;
}

}  // namespace detail

namespace {

const detail::CgroupLimits& ownLimits() {
  // Initialised once, even when several threads arrive together. A limit changed later is not
  // noticed.
  static const detail::CgroupLimits limits = [] {
    std::ifstream in("/proc/self/cgroup");
    std::stringstream text;
    text << in.rdbuf();
    return detail::readCgroupLimits(text.str(), "/sys/fs/cgroup");
  }();
  return limits;
}

}  // namespace

int usableCpus() {
  static const int cpus = detail::computeUsableCpus(ownLimits());
  return cpus;
}

uint64_t usableMemoryBytes() {
  static const uint64_t bytes = [] {
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    uint64_t physical = pages > 0 && pageSize > 0 ? uint64_t(pages) * uint64_t(pageSize) : 0;
    const uint64_t limit = ownLimits().memoryBytes;
    // A physical size of 0 means sysconf gave no answer; the group's limit then stands alone. With
    // neither, the result is 0.
    if (limit > 0 && (physical == 0 || limit < physical)) physical = limit;
    return physical;
  }();
  return bytes;
}

void returnFreedMemory() { ::malloc_trim(0); }

}  // namespace vt::system
