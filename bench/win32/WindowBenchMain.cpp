// The in-place run through the Win32 window against its floor, as the Linux
// benchmark measures the Qt window's; Google Benchmark is not built for
// MinGW, so this is a plain program that prints the same summary.
//
//   window_bench [MiB] [passes]     (256 MiB and 3 passes unless given)
#include "Unit1/Unit1.h"
#include "bench/BenchFiles.h"
#include "bench/Summary.h"
#include "bench/WindowRun.h"
#include "forms/win32/Win32Backend.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// About two seconds of pauses on either side of a run.
constexpr int kPausesEachSide = 2000;
// What a window run may take against its floor under Wine, where every look
// at the message queue and every repaint of the bar is a round trip to the
// server.
constexpr double kFloorTarget = 1.15;
// What the run's notes, and its syncs, may add to a window run.
constexpr double kNoteBudget = 1.02;
constexpr double kSyncBudget = 1.02;

} // namespace

int main(int argc, char** argv)
{
    const long mib = argc > 1 ? std::max(1L, std::atol(argv[1])) : 256;
    const int passes = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const std::int64_t size = static_cast<std::int64_t>(mib) << 20;

    const bench::ScratchFolder scratch;
    if (scratch.Path().empty()) {
        std::fprintf(stderr, "cannot make a scratch folder in %%TEMP%%\n");
        return 1;
    }
    const std::string target = (scratch.Path() / "target.bin").string();
    if (!bench::WritePseudoRandom(target, size, 1) || !bench::Warm(target, size)) {
        std::fprintf(stderr, "cannot set up %s\n", target.c_str());
        return 1;
    }

    // The window is given no target on its command line; it is set below.
    forms::win32::SetCommandLine("morvane.exe");
    forms::Application->Initialize();
    forms::Application->Title = "Morvane";
    forms::Application->CreateForm(Form1);
    Form1->Show();
    // Mapped and painted once before anything is timed.
    forms::Application->ProcessMessages();
    Form1->TargetPath = target;

    bench::InPlaceRounds rounds;
    for (int k = 0; k < passes; ++k) {
        const std::string failed = bench::TimeInPlaceRound(
            *Form1->Button2, size, kPausesEachSide, rounds, [] { return true; },
            [k](bench::RunVariant variant, const bench::InPlaceAgainstFloor& pass) {
                std::printf("pass %d, %s: run %.3f s, mean pause %.4f ms, floor %.3f s, %.3fx the floor\n", k + 1,
                            bench::NameOf(variant), pass.run.seconds, pass.pauseSeconds * 1e3, pass.floorSeconds,
                            pass.ratio);
                std::fflush(stdout);
            });
        if (!failed.empty()) {
            std::fprintf(stderr, "pass %d: %s\n", k + 1, failed.c_str());
            forms::Application->DestroyForms();
            return 1;
        }
    }
    forms::Application->DestroyForms();
    bench::SummariseInPlaceRounds("Win32 window run (Wine), Invert " + std::to_string(mib) + " MiB", rounds, size,
                                  kFloorTarget, kNoteBudget, kSyncBudget);
    bench::PrintSummary();
    return 0;
}
