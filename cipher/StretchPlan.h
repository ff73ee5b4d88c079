// How a run cuts its target into stretches: the bytes one note covers, and
// between which the run makes what it wrote durable. A noted stretch
// starts on a page boundary, since its note speaks of whole pages; a finish
// starts with the stretch its note already covers, and a store with little
// room shortens the stretches for the rest of the run.
#pragma once

#include "cipher/RunNote.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace cipher {

struct Stretch {
    std::int64_t start = 0;
    std::int64_t end = 0;
    // A chunk that could not be read ends the stretch there, and the run
    // fails at it once the chunks before it are written.
    std::int64_t readFailedAt = -1;
    // Each page's hash before the transform, for the stretch's note.
    std::vector<std::uint64_t> hashes;
    // A finish's first stretch: how many bytes of each page were done
    // already, its pages in any mix of done and untouched.
    const std::vector<std::int32_t>* doneBytes = nullptr;

    bool Empty() const { return end <= start; }
    // Whether the run ends with this stretch: it reaches the end, or a read
    // failed in it.
    bool LastOf(std::int64_t total) const { return end >= total || readFailedAt >= 0; }
};

class StretchPlan {
public:
    // The shortest stretch a run shortens its notes to: one group of
    // pages, whose note is some 130 bytes. Shorter would only add syncs.
    static constexpr std::int64_t Shortest = NoteGroupPages * NotePageSize;

    StretchPlan(std::int64_t total, std::int64_t length, bool onPages)
        : total_(total),
          length_(length),
          onPages_(onPages)
    {
    }

    // The stretch the bytes from at on begin with.
    Stretch From(std::int64_t at) const
    {
        Stretch s;
        s.start = onPages_ ? at - at % NotePageSize : at;
        s.end = std::min(s.start + length_, total_);
        return s;
    }

    // A finish's first stretch: the pages its note covers, from the one at
    // is in.
    Stretch Finishing(std::int64_t at, const std::vector<std::uint64_t>& pages,
                      const std::vector<std::int32_t>& doneBytes) const
    {
        Stretch s;
        s.start = at - at % NotePageSize;
        s.end = std::min(s.start + static_cast<std::int64_t>(doneBytes.size()) * NotePageSize, total_);
        s.hashes.assign(pages.begin(), pages.begin() + (s.end - s.start + NotePageSize - 1) / NotePageSize);
        s.doneBytes = &doneBytes;
        return s;
    }

    // Halves s, and every stretch after it, for a store with too little
    // room for its note; false once it is as short as it may be. A read
    // that failed past the new end is met again in a later stretch.
    bool Shorten(Stretch& s)
    {
        if (s.doneBytes || s.end - s.start <= Shortest)
            return false;
        length_ = std::max(Shortest, (s.end - s.start) / 2 / NotePageSize * NotePageSize);
        s.end = s.start + length_;
        s.hashes.resize(static_cast<std::size_t>(length_ / NotePageSize));
        s.readFailedAt = -1;
        return true;
    }

private:
    std::int64_t total_;
    std::int64_t length_;
    bool onPages_;
};

} // namespace cipher
