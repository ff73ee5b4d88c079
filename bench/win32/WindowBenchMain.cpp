// The in-place run through the Win32 window against its floor, as the Linux
// benchmark measures the Qt window's; Google Benchmark is not built for
// MinGW, so this is a plain program that prints the same summary.
//
//   window_bench [MiB] [passes]     (256 MiB and 3 passes unless given)
#include "Unit1/Unit1.h"
#include "bench/BenchFiles.h"
#include "bench/Summary.h"
#include "bench/WindowRun.h"
#include "cipher/NoteStore.h"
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
// What the run's notes may add to a window run.
constexpr double kNoteBudget = 1.02;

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

    // Passes with the run's notes and without them take turns, so that what
    // the notes cost is told in the same run.
    std::vector<double> ratios, withoutNotes, pauses, runs;
    for (int k = 0; k < passes; ++k) {
        for (const bool keep : {true, false}) {
            cipher::KeepNotes(keep);
            const bench::InPlaceAgainstFloor pass = bench::TimeInPlaceRun(*Form1->Button2, size, kPausesEachSide);
            cipher::KeepNotes(true);
            if (!pass.run.completed) {
                std::fprintf(stderr, "pass %d: the run did not complete; boxes: %s\n", k + 1,
                             pass.run.otherBoxes.c_str());
                forms::Application->DestroyForms();
                return 1;
            }
            std::printf("pass %d, %s notes: run %.3f s, mean pause %.4f ms, floor %.3f s, %.3fx the floor\n", k + 1,
                        keep ? "with" : "without", pass.run.seconds, pass.pauseSeconds * 1e3, pass.floorSeconds,
                        pass.ratio);
            std::fflush(stdout);
            if (!keep) {
                withoutNotes.push_back(pass.ratio);
                continue;
            }
            ratios.push_back(pass.ratio);
            pauses.push_back(pass.pauseSeconds);
            runs.push_back(pass.run.seconds);
        }
    }
    forms::Application->DestroyForms();

    // The spread beside each median: on a shared machine one pass may land
    // beside another program's build.
    const auto spread = [](const std::vector<double>& v) {
        char text[40];
        std::snprintf(text, sizeof text, "%.3f to %.3f", *std::min_element(v.begin(), v.end()),
                      *std::max_element(v.begin(), v.end()));
        return std::string(text);
    };
    char note[200];
    std::snprintf(note, sizeof note, "median of %d passes (%s); run %.2f s, floor %lld x %.4f ms mean pause", passes,
                  spread(ratios).c_str(), bench::Median(runs), static_cast<long long>(size / 65536),
                  bench::Median(pauses) * 1e3);
    bench::AddToSummary("Win32 window run (Wine), Invert " + std::to_string(mib) + " MiB, time vs floor",
                        bench::Median(ratios), bench::Goal::AtMost, kFloorTarget, note);
    std::snprintf(note, sizeof note, "%.4f vs %.4f of the floor; medians of %d passes each, without notes %s",
                  bench::Median(ratios), bench::Median(withoutNotes), passes, spread(withoutNotes).c_str());
    bench::AddToSummary("Win32 window run (Wine), " + std::to_string(mib) + " MiB, with notes vs without",
                        bench::Median(ratios) / bench::Median(withoutNotes), bench::Goal::AtMost, kNoteBudget, note);
    bench::PrintSummary();
    return 0;
}
