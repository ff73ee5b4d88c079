// The progress display the two runs share: the bar, the done count (Label1)
// and the total (Label2).
#pragma once

#include "forms/Label.h"
#include "forms/ProgressBar.h"

#include <cstdint>
#include <string>

namespace cipher {

struct ProgressDisplay {
    forms::TProgressBar& Bar;
    forms::TLabel& Done;
    forms::TLabel& Total;

    void SetUp(std::int64_t total)
    {
        Bar.Min = 0;
        Bar.Max = total;
        Bar.Position = 0;
        Total.Caption = std::to_string(total);
    }

    // The count goes up before the bar, so a repaint shows both together.
    void Advance(std::int64_t done)
    {
        Done.Caption = std::to_string(done);
        Bar.Position = done;
    }

    void Reset()
    {
        Bar.Position = 0;
        Done.Caption = "0";
        Total.Caption = "0";
    }
};

} // namespace cipher
