#pragma once
// What the media benchmark prints: percentiles of samples, and CPU time.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace raze::bench {

// The q-quantile (0..1) of `values`, nearest rank; 0 for none.
double quantile(std::vector<double> values, double q);
double mean(const std::vector<double>& values);

// CPU seconds used so far: this process, the calling thread, another process (by PID; 0 when
// it cannot be read).
double processCpuSeconds();
double threadCpuSeconds();
double otherProcessCpuSeconds(pid_t pid);

// The PID of the X server behind $DISPLAY (the peer of its local socket), or 0.
pid_t xServerPid();

// "p50 1.23 ms, p99 4.56 ms" for samples in milliseconds.
std::string p50p99(const std::vector<double>& ms);

}  // namespace raze::bench
