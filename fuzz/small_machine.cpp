// Makes the fuzz targets believe the machine has 2 GiB of memory. The readers
// accept pictures of up to half the physical memory, and a few KB of input
// may declare one that large; on a big machine the fuzzer's memory limit
// would then stop every such input. With this, the readers' own limit is met
// first, so the refusal path is what gets fuzzed.
#include <unistd.h>

extern "C" long __sysconf(int name);  // glibc's own, which sysconf calls

extern "C" long sysconf(int name) {
  if (name == _SC_PHYS_PAGES) {
    const long pageSize = __sysconf(_SC_PAGESIZE);
    return pageSize > 0 ? (2L << 30) / pageSize : -1;
  }
  return __sysconf(name);
}
