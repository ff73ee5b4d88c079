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

// A row's target, as two decimals, and whether its ratio meets it; no
// bound for a row shown without a target.
struct Judged {
    std::string bound;
    bool met = false;
};

Judged Judge(const Row& r)
{
    Judged j;
    if (r.goal == Goal::None)
        return j;
    char bound[16];
    std::snprintf(bound, sizeof bound, "%.2f", r.target);
    j.bound = bound;
    j.met = r.goal == Goal::AtMost ? r.ratio <= r.target : r.ratio >= r.target;
    return j;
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
        const Judged j = Judge(r);
        const std::string target = j.bound.empty() ? "" : (r.goal == Goal::AtMost ? "<= " : ">= ") + j.bound;
        std::printf("  %-56s %7.3f  %-9s %-6s %s\n", r.what.c_str(), r.ratio, target.c_str(),
                    j.bound.empty() ? "" : j.met ? "met" : "MISSED", r.note.c_str());
    }
    for (const std::string& n : Notes())
        std::printf("  %s\n", n.c_str());

    // The same as a Markdown table, between markers, which make bench
    // gathers into the figures of the whole run (scripts/bench-figures.sh).
    std::printf("\n<!-- figures -->\n| measure | figure | target | | how |\n|---|---:|---|---|---|\n");
    for (const Row& r : Rows()) {
        const Judged j = Judge(r);
        const std::string target =
            j.bound.empty() ? "" : (r.goal == Goal::AtMost ? "at most " : "at least ") + j.bound;
        std::printf("| %s | %.3f | %s | %s | %s |\n", Cell(r.what).c_str(), r.ratio, target.c_str(),
                    j.bound.empty() ? "" : j.met ? "met" : "**missed**", Cell(r.note).c_str());
    }
    for (const std::string& n : Notes())
        std::printf("\n%s\n", n.c_str());
    std::printf("<!-- end of figures -->\n");
    std::fflush(stdout);
}

} // namespace bench
