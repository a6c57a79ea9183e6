// How much memory this process may still take: what the kernel reports as
// available, bounded by the memory limit of the process's cgroup (a container
// or a cluster job) and by its address-space limit (ulimit -v).
#pragma once
#include <cstdint>
#include <string>

namespace vt {

// Bytes this process can still allocate without pushing the machine, its
// container or its limits into swapping or the out-of-memory killer. Read
// anew on every call.
uint64_t availableMemoryBytes();

// "1.6 GB", "820 MB": a size for the user, in units of 1024.
std::string memorySizeText(uint64_t bytes);

}  // namespace vt
