/*
 * Gathers ratios and free-text notes in two lists as benchmarks finish, then prints them as one
 * table. The lists are only appended to, in order and without a lock, so one thread at a time may
 * add, and a second print repeats everything.
 */
#include "bench/Summary.h"

#include <cstdio>
#include <vector>

namespace bench {

namespace {

struct Row {
    std::string what;
    double ratio;
    Goal goal;
    double target;
    std::string note;
};

std::vector<Row>& Rows()
{
    // Built on first use, so a row can be added even while another source file's statics are being
    // initialised.
    static std::vector<Row> rows;
    return rows;
}

std::vector<std::string>& Notes()
{
    static std::vector<std::string> notes;
    return notes;
}

} // namespace

void AddToSummary(const std::string& what, double ratio, Goal goal, double target, const std::string& note)
{
    Rows().push_back({what, ratio, goal, target, note});
}

void AddSummaryNote(const std::string& note)
{
    Notes().push_back(note);
}

void PrintSummary()
{
    std::printf("\nSummary (one machine, shared with other work: single figures are noisy)\n");
    std::printf("  %-56s %7s  %-9s %s\n", "measure", "ratio", "target", "");
    for (const Row& r : Rows()) {
        // Goal::None leaves both strings empty, so its ratio is shown without a verdict.
        char target[32] = "";
        const char* verdict = "";
        if (r.goal == Goal::AtMost) {
            std::snprintf(target, sizeof target, "<= %.2f", r.target);
            // Judged before rounding: 1.0302 against 1.03 prints as 1.030 and still reads MISSED.
            verdict = r.ratio <= r.target ? "met" : "MISSED";
        } else if (r.goal == Goal::AtLeast) {
            std::snprintf(target, sizeof target, ">= %.2f", r.target);
            verdict = r.ratio >= r.target ? "met" : "MISSED";
        }
        std::printf("  %-56s %7.3f  %-9s %-6s %s\n", r.what.c_str(), r.ratio, target, verdict, r.note.c_str());
    }
    for (const std::string& n : Notes())
        std::printf("  %s\n", n.c_str());
    std::fflush(stdout);
}

} // namespace bench
