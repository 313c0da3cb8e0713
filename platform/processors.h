// How many processors the process may use, for the default number of drawing
// threads: the machine's count says nothing of `taskset` or a container's quota.
#pragma once

// The processors in this process's CPU affinity, less when its control group
// (cgroup v2 cpu.max, the group's own and those above it) grants less time; at
// least 1. Read once; later calls give the same answer.
int PlatformUsableProcessors();

// The processors a cpu.max text grants ("QUOTA PERIOD" in microseconds):
// QUOTA / PERIOD rounded up, so 1.5 processors' time keeps two busy. 0 for
// "max PERIOD" (no limit) and for text that cannot be read.
int PlatformQuotaProcessors(const char* cpuMax);

// The tightest cpu.max over the group that a /proc/self/cgroup text names on
// its "0::" line and every group above it, read under root (the cgroup v2
// mount); 0 when none of them limits.
int PlatformCgroupProcessors(const char* root, const char* selfCgroup);
