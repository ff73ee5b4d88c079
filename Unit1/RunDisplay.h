// How the window follows a run: the bar, the done count (Label1) and the
// total (Label2), the same progress on the program's taskbar entry, the
// messages it lets through between chunks, and the session's end held off
// while the file is open. The run itself walks the file on a thread of its
// own meanwhile, so that its reading and writing overlap the window's pause
// instead of adding to it.
#pragma once

#include "cipher/RunBeside.h"
#include "cipher/RunObserver.h"
#include "forms/Application.h"
#include "forms/Form.h"
#include "forms/Label.h"
#include "forms/ProgressBar.h"
#include "forms/TaskbarProgress.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class TRunDisplay final : public cipher::RunObserver {
public:
    // What the window hears between chunks.
    enum TBetweenChunks {
        // Every pending message, then a 1 ms pause: the in-place runs.
        bcMessagesAndPause,
        // Only what the system asks, never the user's input: the XOR run.
        bcSystemOnly,
    };

    TRunDisplay(forms::TForm& form, forms::TProgressBar& bar, forms::TLabel& done, forms::TLabel& total,
                TBetweenChunks between);

    // Runs walk beside the window, which hears it here: after every chunk
    // for the in-place runs, whose pause stays one a chunk; about once a
    // frame for XOR, which never waits for the window.
    cipher::RunEnd Follow(const std::function<cipher::RunEnd(cipher::RunObserver&)>& walk);
    // What the walk needs of the window, read on the window's thread.
    std::string Ask(const std::function<std::string()>& ask) { return beside_.Ask(ask); }

    void SetUp(std::int64_t total) override;
    void Advanced(std::int64_t done) override;
    void Ended(const cipher::RunEnd& end) override;

    // Back to zero, once the closing message has been read.
    void Reset();

private:
    forms::TProgressBar& bar_;
    forms::TLabel& done_;
    forms::TLabel& total_;
    TBetweenChunks between_;
    forms::TTaskbarProgress taskbar_;
    std::optional<forms::TSessionEndHold> hold_;
    cipher::RunBeside beside_;
};
