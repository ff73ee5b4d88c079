// The run behind Invert, Cycle and RC4: one file rewritten in place.
#pragma once

#include "cipher/ChunkRules.h"
#include "cipher/RunObserver.h"

#include <cstdint>
#include <fstream>
#include <string>

namespace cipher {

class InPlaceRun {
public:
    // Opens the file for update and measures it.
    explicit InPlaceRun(const std::string& path);
    InPlaceRun(const InPlaceRun&) = delete;
    InPlaceRun& operator=(const InPlaceRun&) = delete;

    // False when the file cannot be opened or measured: MsgCannotLoad, and
    // the file is untouched.
    bool IsOpen() const { return open_; }

    // Rewrites the whole file, then closes it. Only once, and only when open.
    RunEnd Walk(ChunkRule& rule, RunObserver& observer);

private:
    std::fstream file_;
    std::int64_t total_ = 0;
    bool open_ = false;
};

} // namespace cipher
