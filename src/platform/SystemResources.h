// What this process may use of the machine: the CPUs of its affinity mask
// within its control group's CPU quota, and the memory within its control
// group's limit. The worker pool and the batch size themselves from these,
// so a container limited to 2 CPUs or 4 GB is treated as the machine it is.
#pragma once
#include <cstdint>
#include <string>

namespace vt::system {

// The CPUs this process may keep busy (at least 1), computed once.
int usableCpus();

// Bytes of memory this process may use: the physical memory, or the control
// group's limit when lower. Computed once.
uint64_t usableMemoryBytes();

// Gives the pages of freed heap blocks back to the system. The C library
// keeps them for reuse otherwise, so a large temporary copy (a snapshot's
// tiles, a restore's) would stay in the process's resident memory.
void returnFreedMemory();

namespace detail {

// The limits a control group hierarchy sets for a process, read from the
// text of its /proc/self/cgroup and the hierarchy mounted at `root`
// (/sys/fs/cgroup), version 2 or version 1. The tightest limit of the
// process's group and its ancestors counts; 0 means no limit.
struct CgroupLimits {
  double cpus = 0;           // quota / period
  uint64_t memoryBytes = 0;
};
CgroupLimits readCgroupLimits(const std::string& procSelfCgroup, const std::string& root);

// The count from the affinity mask and the limits, uncached.
int computeUsableCpus(const CgroupLimits& limits);

}  // namespace detail
}  // namespace vt::system
