// The table every benchmark binary ends with: each measured ratio beside its
// target, so a reader need not search the detailed output above it.
#pragma once

#include <string>

namespace bench {

enum class Goal { AtMost, AtLeast, None };

// `note` says what was measured against what, and how (median of n passes).
void AddToSummary(const std::string& what, double ratio, Goal goal, double target, const std::string& note = "");
// Printed last, after every ratio.
void AddSummaryNote(const std::string& note);
void PrintSummary();

} // namespace bench
