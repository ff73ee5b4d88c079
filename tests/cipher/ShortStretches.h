// Runs with a shorter stretch between syncs than the programs use, so that
// a file of a few MiB spans several notes, for as long as the guard lives.
#pragma once

#include "cipher/NoteStore.h"

namespace test {

class ShortStretches {
public:
    explicit ShortStretches(std::int64_t bytes) { cipher::SetNoteStretch(bytes); }
    ~ShortStretches() { cipher::SetNoteStretch(cipher::NoteStretchSize); }
    ShortStretches(const ShortStretches&) = delete;
    ShortStretches& operator=(const ShortStretches&) = delete;
};

} // namespace test
