// The CPUs and memory the process may use: control group limits of both
// versions, the tightest of a group and its ancestors, and the affinity mask.
#include <gtest/gtest.h>
#include <sched.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <map>
#include <string>

#include "platform/SystemResources.h"
#include "platform/WorkerPool.h"

namespace vt::system {
namespace {

using detail::CgroupLimits;

// A fake hierarchy: file path (under the root) to its contents.
QString makeTree(const QTemporaryDir& dir, const std::map<std::string, std::string>& files) {
  for (const auto& [path, text] : files) {
    const QString full = dir.path() + "/" + QString::fromStdString(path);
    // Drops the last path component, so jobs/one/cpu.max first gets its folder jobs/one.
    QDir().mkpath(full.section('/', 0, -2));
    QFile f(full);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    // The newline imitates the kernel's own files, so the parser has to cope with it.
    f.write((text + "\n").c_str());
  }
  return dir.path();
}

// Each case pairs the text of a process's cgroup file with a fake tree and the limits to be read
// from it. A limit on an ancestor counts too: with 400000/100000 on a and 50000/100000 on a/b the
// result is the smaller, 0.5 CPUs, while the memory limit comes from the root.
TEST(SystemResources, ControlGroupLimitsOfBothVersions) {
  const struct {
    const char* name;
    // Lines have the form id:controllers:path; version 2 uses id 0 with no controllers.
    const char* procSelfCgroup;
    std::map<std::string, std::string> files;
    // Quota divided by period, so 150000 over 100000 gives 1.5; 0 means no limit.
    double cpus;
    // In bytes, and again 0 means no limit, which is also expected for max and for the huge
    // version 1 value.
    uint64_t memory;
  } cases[] = {
      {"v2, the quota on the parent, memory on the group", "0::/jobs/one\n",
       {{"jobs/cpu.max", "200000 100000"}, {"jobs/one/cpu.max", "max 100000"}, {"jobs/one/memory.max", "1073741824"},
        {"jobs/memory.max", "max"}},
       2.0, 1u << 30},
      {"v2, the tighter of group and parent", "0::/a/b\n",
       {{"a/cpu.max", "400000 100000"}, {"a/b/cpu.max", "50000 100000"}, {"memory.max", "2147483648"}},
       0.5, 2u << 30},
      {"v2 without limits", "0::/\n", {{"cpu.max", "max 100000"}, {"memory.max", "max"}}, 0, 0},
      {"v1, cpu and memory in their own mounts", "5:memory:/job\n4:cpu,cpuacct:/job\n1:name=systemd:/job\n",
       {{"cpu,cpuacct/job/cpu.cfs_quota_us", "150000"}, {"cpu,cpuacct/job/cpu.cfs_period_us", "100000"},
        {"memory/job/memory.limit_in_bytes", "536870912"}},
       1.5, 512u << 20},
      {"v1, no quota and the 'no limit' value", "4:cpu:/\n5:memory:/\n",
       {{"cpu/cpu.cfs_quota_us", "-1"}, {"cpu/cpu.cfs_period_us", "100000"},
        {"memory/memory.limit_in_bytes", "9223372036854771712"}},
       0, 0},
      {"v1, the group's folder not visible: the mount's own limit", "4:cpu:/elsewhere/x\n",
       {{"cpu/cpu.cfs_quota_us", "300000"}, {"cpu/cpu.cfs_period_us", "100000"}}, 3.0, 0},
      {"nothing mounted", "0::/gone\n", {}, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case, so files of an earlier case cannot supply a limit to a later
    // one.
    QTemporaryDir dir;
    const QString root = makeTree(dir, c.files);
    const CgroupLimits limits = detail::readCgroupLimits(c.procSelfCgroup, root.toStdString());
    EXPECT_DOUBLE_EQ(limits.cpus, c.cpus);
    EXPECT_EQ(limits.memoryBytes, c.memory);
  }
}

TEST(SystemResources, TheCountFollowsTheAffinityMaskAndTheQuota) {
  cpu_set_t all;
  // Process id 0 means the calling thread. The mask is kept both as the expected count and to
  // restore it later.
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  const int allowed = CPU_COUNT(&all);
  // Empty limits hold 0 for the CPUs, so the mask alone decides.
  EXPECT_EQ(detail::computeUsableCpus({}), allowed);
  EXPECT_EQ(detail::computeUsableCpus({0.5, 0}), 1) << "a part of a CPU is still one";
  // A fraction is rounded up, 1.5 to 2, but never beyond what the mask allows, so a machine with
  // one CPU gives 1.
  EXPECT_EQ(detail::computeUsableCpus({1.5, 0}), std::min(allowed, 2));
  EXPECT_EQ(detail::computeUsableCpus({1000, 0}), allowed);

  // Pinned to one CPU, as `taskset -c N` does.
  int first = 0;
  while (!CPU_ISSET(first, &all)) ++first;
  cpu_set_t one;
  // The set is uninitialised until cleared; stray bits would allow further CPUs.
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  // Kept in a variable so that the full mask is back before anything is checked. Threads started
  // while pinned would inherit the single CPU.
  const int pinned = detail::computeUsableCpus({});
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(pinned, 1);

  EXPECT_LE(WorkerPool::shared().concurrency(), allowed);
  // With no concurrency limit set, the pool's width has to agree with the public count, which
  // takes in the quota as well as the mask.
  EXPECT_EQ(WorkerPool::shared().concurrency(), usableCpus());
  EXPECT_GT(usableMemoryBytes(), 0u);
}

}  // namespace
}  // namespace vt::system
