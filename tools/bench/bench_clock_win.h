// Clocks for the benchmark programs.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstdio>

// Wall-clock seconds from the performance counter.
inline double WallSeconds() {
  static const double frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return static_cast<double>(f.QuadPart);
  }();
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return static_cast<double>(t.QuadPart) / frequency;
}

// CPU seconds (kernel and user) of the calling thread.
inline double ThreadCpuSeconds() {
  FILETIME created, exited, kernel, user;
  GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
  auto ticks = [](const FILETIME& t) { return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
  return (ticks(kernel) + ticks(user)) * 1e-7;
}

// CPU seconds of this thread per call of `call`, over about `seconds` of
// calls. The thread clock only advances in ticks of about 10 ms (under Wine),
// so the number of calls is first sized with the wall clock and the thread
// clock is read only around the whole run.
template <typename Call>
double CpuSecondsPerCall(Call&& call, double seconds = 1.0) {
  long calibration = 0;
  const double wallStart = WallSeconds();
  do {
    call();
    ++calibration;
  } while (WallSeconds() - wallStart < seconds / 10);
  const double wallPerCall = (WallSeconds() - wallStart) / calibration;
  const long calls = wallPerCall * 2 >= seconds ? 2 : static_cast<long>(seconds / wallPerCall);
  const double cpuStart = ThreadCpuSeconds();
  for (long i = 0; i < calls; ++i) call();
  return (ThreadCpuSeconds() - cpuStart) / calls;
}

// One result line of a benchmark round, as scripts/bench.sh reads it.
inline void PrintResult(const char* key, double value, const char* unit) {
  std::printf("%-28s %12.2f %s\n", key, value, unit);
}
