// How long the pause after each chunk of an in-place run really lasts:
// forms::Sleep(1) against the system's plain Sleep(1), which waits for the
// next timer tick (up to 15.6 ms on a default Windows). At 16384 chunks per
// GiB, that difference decides whether a 1 GiB run takes seconds or minutes.
//
//   sleep_resolution [count]
#include "forms/System.h"
#include "forms/win32/Win32Native.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

template <class Pause>
void Measure(const char* name, int count, Pause pause)
{
    using Clock = std::chrono::steady_clock;
    std::vector<double> ms;
    ms.reserve(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k) {
        const auto start = Clock::now();
        pause();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    double sum = 0;
    for (double m : ms)
        sum += m;
    std::printf("%-16s mean %6.3f ms  median %6.3f ms  max %6.3f ms  (%d pauses)\n", name, sum / count,
                ms[ms.size() / 2], ms.back(), count);
}

} // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    Measure("system Sleep(1)", count, [] { ::Sleep(1); });
    Measure("forms::Sleep(1)", count, [] { forms::Sleep(1); });
    return 0;
}
