#pragma once

#include <QByteArray>

// This process's memory as /proc/self/status tells it, for benchmarks.
namespace ProcessMemory {

// A field of /proc/self/status in MiB: "VmRSS:" what is resident now, "VmHWM:" the most that was
// since the start or the last resetPeak; 0 when it cannot be read.
double statusMiB(const QByteArray& field);
inline double residentMiB() { return statusMiB("VmRSS:"); }
inline double peakResidentMiB() { return statusMiB("VmHWM:"); }
// Starts the peak afresh from what is resident now.
void resetPeak();

} // namespace ProcessMemory
