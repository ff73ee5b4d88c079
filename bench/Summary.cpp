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
    static std::vector<Row> rows;
    return rows;
}

std::vector<std::string>& Notes()
{
    static std::vector<std::string> notes;
    return notes;
}

// A table cell holds no bar of its own.
std::string Cell(const std::string& text)
{
    std::string cell;
    for (const char c : text) {
        if (c == '|')
            cell += '\\';
        cell += c;
    }
    return cell;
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
        char target[32] = "";
        const char* verdict = "";
        if (r.goal == Goal::AtMost) {
            std::snprintf(target, sizeof target, "<= %.2f", r.target);
            verdict = r.ratio <= r.target ? "met" : "MISSED";
        } else if (r.goal == Goal::AtLeast) {
            std::snprintf(target, sizeof target, ">= %.2f", r.target);
            verdict = r.ratio >= r.target ? "met" : "MISSED";
        }
        std::printf("  %-56s %7.3f  %-9s %-6s %s\n", r.what.c_str(), r.ratio, target, verdict, r.note.c_str());
    }
    for (const std::string& n : Notes())
        std::printf("  %s\n", n.c_str());

    // The same as a Markdown table, between markers, which make bench
    // gathers into the figures of the whole run (scripts/bench-figures.sh).
    std::printf("\n<!-- figures -->\n| measure | figure | target | | how |\n|---|---:|---|---|---|\n");
    for (const Row& r : Rows()) {
        char figure[32], target[32] = "";
        std::snprintf(figure, sizeof figure, "%.3f", r.ratio);
        const char* verdict = "";
        if (r.goal == Goal::AtMost) {
            std::snprintf(target, sizeof target, "at most %.2f", r.target);
            verdict = r.ratio <= r.target ? "met" : "**missed**";
        } else if (r.goal == Goal::AtLeast) {
            std::snprintf(target, sizeof target, "at least %.2f", r.target);
            verdict = r.ratio >= r.target ? "met" : "**missed**";
        }
        std::printf("| %s | %s | %s | %s | %s |\n", Cell(r.what).c_str(), figure, target, verdict,
                    Cell(r.note).c_str());
    }
    for (const std::string& n : Notes())
        std::printf("\n%s\n", n.c_str());
    std::printf("<!-- end of figures -->\n");
    std::fflush(stdout);
}

} // namespace bench
