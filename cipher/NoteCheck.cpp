#include "cipher/NoteCheck.h"
#include "cipher/PageBuffer.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace cipher {

namespace {

NoteCheck CannotTell(const char* why)
{
    NoteCheck check;
    check.why = why;
    return check;
}

const char* Unprovable(const RunNote& note, std::int64_t size, const BootId& boot)
{
    // A note whose stretch was not made durable holds only while the system
    // that wrote it is still up. An unknown start (no boot id to read)
    // proves nothing either.
    if (!note.durable && (note.boot == BootId{} || note.boot != boot))
        return WhyRestarted;
    if (note.size != size)
        return WhySize;
    return nullptr;
}

// Reads the pages before the note's stretch, undoes the transform on them
// and hashes them as the run did before it wrote them, leaving the rule at
// the stretch; the reason when they are not the run's.
const char* PrefixWrong(RunFile& target, RunFile* key, const RunNote& note, ChunkRule& rule, PrefixHash& prefix,
                        char* buffer, char* keyBuffer)
{
    for (std::int64_t offset = 0; offset < note.start; offset += ChunkSize) {
        const std::int64_t n = std::min(ChunkSize, note.start - offset);
        if (!target.ReadAt(offset, buffer, n) || (key && !key->ReadAt(offset, keyBuffer, n)))
            return WhyUnreadable;
        auto* bytes = reinterpret_cast<std::uint8_t*>(buffer);
        rule.Apply(bytes, key ? reinterpret_cast<const std::uint8_t*>(keyBuffer) : nullptr,
                   static_cast<std::size_t>(n));
        // The stretch starts on a page boundary, so every page here is whole.
        for (std::int64_t p = 0; p < n; p += NotePageSize) {
            const std::uint64_t hash = PageHash(bytes + p, static_cast<std::size_t>(std::min(NotePageSize, n - p)));
            prefix.AddPages(&hash, 1);
        }
    }
    return prefix.Digest() == note.prefixHash ? nullptr : WhyBytes;
}

// What a page of the stretch may have been before the run: the hash of
// those bytes, and how many of its bytes the run has done.
struct Candidate {
    std::uint64_t hash = 0;
    std::int32_t done = 0;
};

// Every page's candidates, those of page p from first[p] on.
struct StretchPages {
    std::vector<Candidate> candidates;
    std::vector<std::size_t> first{0};
    // The page's transform is the page itself: done and untouched alike.
    std::vector<bool> either;

    std::size_t Options(std::size_t p) const { return first[p + 1] - first[p]; }
};

// A group whose tags leave more ways to read it than this is not tried;
// random pages come near it about once in 10^9 groups.
constexpr std::size_t MostWays = std::size_t{1} << 16;

std::int64_t PageBytes(const RunNote& note, std::size_t page)
{
    return std::min(NotePageSize, note.length - static_cast<std::int64_t>(page) * NotePageSize);
}

// Reads the note's stretch a chunk at a time and lists what each whole page
// may have been: as it is, untouched, or its transform, done.
const char* ListCandidates(RunFile& target, RunFile* key, const RunNote& note, ChunkRule& rule, StretchPages& out)
{
    const PageBuffer nowBuffer = NewPageBuffer(ChunkSize);
    const PageBuffer keyBuffer = key ? NewPageBuffer(ChunkSize) : nullptr;
    auto* const now = reinterpret_cast<std::uint8_t*>(nowBuffer.get());
    auto* const keyBytes = reinterpret_cast<std::uint8_t*>(keyBuffer.get());
    rule.Mark();
    for (std::int64_t offset = 0; offset < note.length; offset += ChunkSize) {
        const std::int64_t n = std::min(ChunkSize, note.length - offset);
        if (!target.ReadAt(note.start + offset, nowBuffer.get(), n) ||
            (key && !key->ReadAt(note.start + offset, keyBuffer.get(), n))) {
            rule.BackToMark();
            return WhyUnreadable;
        }
        std::vector<std::uint64_t> asIs;
        for (std::int64_t p = 0; p < n; p += NotePageSize)
            asIs.push_back(PageHash(now + p, static_cast<std::size_t>(std::min(NotePageSize, n - p))));
        // Each page as the transform would make it; the rule goes back to
        // the stretch's start once every chunk is done.
        rule.Apply(now, key ? keyBytes : nullptr, static_cast<std::size_t>(n));
        for (std::int64_t p = 0; p < n; p += NotePageSize) {
            const auto size = static_cast<std::size_t>(std::min(NotePageSize, n - p));
            const std::size_t page = out.either.size();
            const std::int64_t number = (note.start + offset + p) / NotePageSize;
            const auto matches = [&](std::uint64_t hash) {
                return PageTag(hash, number, note.tagBits) == note.tags[page];
            };
            const std::uint64_t untouched = asIs[static_cast<std::size_t>(p / NotePageSize)];
            const std::uint64_t done = PageHash(now + p, size);
            out.either.push_back(untouched == done);
            if (matches(done))
                out.candidates.push_back({done, static_cast<std::int32_t>(size)});
            if (untouched != done && matches(untouched))
                out.candidates.push_back({untouched, 0});
            out.first.push_back(out.candidates.size());
        }
    }
    rule.BackToMark();
    return nullptr;
}

// The ways a kill inside a write may have left a page: its first k bytes
// done and the rest not. Only ever one page is left so.
const char* CutCandidates(RunFile& target, RunFile* key, const RunNote& note, ChunkRule& rule, std::size_t page,
                          std::vector<Candidate>& out)
{
    const std::int64_t offset = static_cast<std::int64_t>(page) * NotePageSize;
    const auto size = static_cast<std::size_t>(PageBytes(note, page));
    std::vector<std::uint8_t> now(size), turned(size), keyBytes(key ? size : 0);
    if (!target.ReadAt(note.start + offset, reinterpret_cast<char*>(now.data()), static_cast<std::int64_t>(size)) ||
        (key &&
         !key->ReadAt(note.start + offset, reinterpret_cast<char*>(keyBytes.data()), static_cast<std::int64_t>(size))))
        return WhyUnreadable;
    turned = now;
    rule.Mark();
    rule.Skip(offset);
    rule.Apply(turned.data(), key ? keyBytes.data() : nullptr, size);
    rule.BackToMark();
    const std::int64_t number = (note.start + offset) / NotePageSize;
    std::vector<std::uint8_t> trial = now;
    for (std::size_t k = 1; k < size; ++k) {
        trial[k - 1] = turned[k - 1];
        const std::uint64_t hash = PageHash(trial.data(), size);
        // A byte its transform leaves as it is makes the next k the same
        // bytes, no second way.
        if (PageTag(hash, number, note.tagBits) != note.tags[page] || (!out.empty() && out.back().hash == hash))
            continue;
        out.push_back({hash, static_cast<std::int32_t>(k)});
        // A whole hash names one k; a short tag leaves the group's check
        // to choose.
        if (note.tagBits >= 64)
            break;
    }
    return nullptr;
}

// The ways of reading pages from..to whose hashes give check: each page's
// choice a digit of the way's number. cut, when given, replaces the
// candidates of page cutPage. Stops counting at two.
std::size_t WaysThatFit(const StretchPages& pages, std::size_t from, std::size_t to, std::uint64_t check,
                        std::size_t cutPage, const std::vector<Candidate>* cut, std::vector<Candidate>& chosen)
{
    const auto options = [&](std::size_t p) { return p == cutPage && cut ? cut->size() : pages.Options(p); };
    const auto candidate = [&](std::size_t p, std::size_t k) {
        return p == cutPage && cut ? (*cut)[k] : pages.candidates[pages.first[p] + k];
    };
    std::size_t ways = 1;
    for (std::size_t p = from; p < to && ways <= MostWays; ++p)
        ways *= options(p);
    if (ways > MostWays)
        return 2;
    std::vector<std::uint64_t> hashes(to - from);
    std::vector<Candidate> way(to - from);
    std::size_t found = 0;
    for (std::size_t w = 0; w < ways && found < 2; ++w) {
        std::size_t rest = w;
        for (std::size_t p = from; p < to; ++p) {
            way[p - from] = candidate(p, rest % options(p));
            rest /= options(p);
            hashes[p - from] = way[p - from].hash;
        }
        if (GroupCheck(hashes.data(), hashes.size()) != check)
            continue;
        if (++found == 1)
            std::copy(way.begin(), way.end(), chosen.begin() + static_cast<std::ptrdiff_t>(from));
    }
    return found;
}

// Picks one candidate per page: the one way of reading each group whose
// hashes give its check. A note without group checks has whole hashes for
// tags, which leave one way each. A page that fits no way, or a group that
// fits none, is tried once more as the one a kill cut inside.
const char* Choose(RunFile& target, RunFile* key, const RunNote& note, ChunkRule& rule, const StretchPages& pages,
                   std::vector<Candidate>& chosen)
{
    const std::size_t count = note.tags.size();
    chosen.resize(count);
    bool cutSeen = false;
    std::vector<Candidate> cut;
    if (note.groups.empty()) {
        for (std::size_t p = 0; p < count; ++p) {
            if (pages.Options(p) > 0) {
                chosen[p] = pages.candidates[pages.first[p]];
                continue;
            }
            if (cutSeen)
                return WhyBytes;
            cutSeen = true;
            cut.clear();
            if (const char* why = CutCandidates(target, key, note, rule, p, cut))
                return why;
            if (cut.empty())
                return WhyBytes;
            chosen[p] = cut.front();
        }
        return nullptr;
    }
    for (std::size_t g = 0; g < note.groups.size(); ++g) {
        const std::size_t from = g * NoteGroupPages;
        const std::size_t to = std::min<std::size_t>(from + NoteGroupPages, count);
        std::size_t empty = 0;
        std::size_t emptyPage = 0;
        for (std::size_t p = from; p < to; ++p)
            if (pages.Options(p) == 0) {
                ++empty;
                emptyPage = p;
            }
        if (empty == 0) {
            const std::size_t found = WaysThatFit(pages, from, to, note.groups[g], 0, nullptr, chosen);
            if (found == 1)
                continue;
            if (found > 1)
                return WhyBytes;
        }
        // A short tag may pass a page cut inside for a whole one, so any of
        // the group's pages may be it, unless one fits no whole reading.
        if (cutSeen || empty > 1)
            return WhyBytes;
        cutSeen = true;
        std::size_t found = 0;
        std::vector<Candidate> fit(count);
        for (std::size_t p = empty ? emptyPage : from; p < (empty ? emptyPage + 1 : to) && found < 2; ++p) {
            cut.clear();
            if (const char* why = CutCandidates(target, key, note, rule, p, cut))
                return why;
            if (cut.empty())
                continue;
            const std::size_t here = WaysThatFit(pages, from, to, note.groups[g], p, &cut, fit);
            if (here > 0 && found == 0)
                std::copy(fit.begin() + static_cast<std::ptrdiff_t>(from),
                          fit.begin() + static_cast<std::ptrdiff_t>(to),
                          chosen.begin() + static_cast<std::ptrdiff_t>(from));
            found += here;
        }
        if (found != 1)
            return WhyBytes;
    }
    return nullptr;
}

} // namespace

NoteCheck CheckNote(RunFile& target, RunFile* key, std::int64_t size, const std::optional<RunNote>& note,
                    ChunkRule& rule, const BootId& boot)
{
    if (!note)
        return CannotTell(WhyUnknownNote);
    if (note->command != rule.Command()) {
        NoteCheck check;
        check.verdict = NoteCheck::Verdict::OtherCommand;
        return check;
    }
    if (const char* why = Unprovable(*note, size, boot))
        return CannotTell(why);

    rule.Key();
    NoteCheck check;
    check.resume.keyCheck = note->keyCheck;
    std::uint64_t keyCheck = rule.KeyCheck();
    if (key && !KeyFileCheck(*key, size, keyCheck)) {
        rule.Forget();
        return CannotTell(WhyUnreadable);
    }
    if (keyCheck != note->keyCheck) {
        rule.Forget();
        check.verdict = NoteCheck::Verdict::WrongKey;
        return check;
    }

    const auto fail = [&rule](const char* why) {
        rule.Forget();
        return CannotTell(why);
    };
    PrefixHash& prefix = check.resume.prefix;
    {
        const PageBuffer buffer = NewPageBuffer(ChunkSize);
        const PageBuffer keyBuffer = key ? NewPageBuffer(ChunkSize) : nullptr;
        if (const char* why = PrefixWrong(target, key, *note, rule, prefix, buffer.get(), keyBuffer.get()))
            return fail(why);
    }

    StretchPages pages;
    std::vector<Candidate> chosen;
    if (const char* why = ListCandidates(target, key, *note, rule, pages))
        return fail(why);
    if (const char* why = Choose(target, key, *note, rule, pages, chosen))
        return fail(why);

    const std::size_t count = chosen.size();
    std::size_t boundary = 0;
    while (boundary < count && chosen[boundary].done == PageBytes(*note, boundary))
        ++boundary;
    // A kill leaves the done pages first; done pages after one that is not
    // are what a power cut leaves, which only a durable note can speak for.
    if (!note->durable)
        for (std::size_t p = boundary + 1; p < count; ++p)
            if (chosen[p].done != 0 && !pages.either[p])
                return fail(WhyBytes);

    for (std::size_t p = 0; p < boundary; ++p)
        prefix.AddPages(&chosen[p].hash, 1);
    for (std::size_t p = boundary; p < count; ++p) {
        check.resume.pages.push_back(chosen[p].hash);
        check.resume.doneBytes.push_back(chosen[p].done);
    }
    const std::int64_t pageStart = static_cast<std::int64_t>(boundary) * NotePageSize;
    rule.Skip(pageStart);
    check.resume.at = note->start + (boundary < count ? pageStart + chosen[boundary].done : note->length);
    check.resume.stretchStart = note->start;
    check.verdict = NoteCheck::Verdict::Proven;
    return check;
}

PendingNote ReadPending(NoteStore& notes)
{
    PendingNote pending;
    std::string bytes;
    switch (notes.Load(bytes)) {
    case NoteStore::Read::None: break;
    case NoteStore::Read::Found:
        pending.present = true;
        pending.note = DecodeNote(bytes);
        break;
    case NoteStore::Read::Failed:
        // A note that may be there and cannot be read still stops another
        // command: guessing there is none could transform a byte twice.
        pending.present = true;
        break;
    }
    return pending;
}

void RemoveEndedNote(NoteStore& notes)
{
    if (notes.Remove() && RunsSync())
        notes.Sync();
}

NoteStatus ExamineNote(const std::string& path)
{
    NoteStatus status;
    const std::unique_ptr<SystemFile> file = OpenForReading(path);
    std::int64_t size = 0;
    if (!file || !file->Size(size))
        return status;
    status.opened = true;
    // A shared hold: a run rewriting the file refuses it, an XOR run
    // reading the file as its key does not.
    if (!file->HoldForRun(false)) {
        status.busy = true;
        return status;
    }
    const auto notes = NoteStoreFor(path, *file);
    status.pending = ReadPending(*notes);
    status.place = notes->Place();
    if (status.pending.present)
        status.check = CheckNoteBytes(*file, size, status.pending.note, notes->Boot());
    status.size = size;
    return status;
}

Forgot ForgetNote(const std::string& path)
{
    const std::unique_ptr<SystemFile> file = OpenForReading(path);
    if (!file)
        return Forgot::Failed;
    if (!file->HoldForRun(true))
        return Forgot::Busy;
    const auto notes = NoteStoreFor(path, *file);
    if (!notes->Remove())
        return Forgot::Failed;
    // Dropped for good, or a power cut could bring back a note the user
    // was told is gone.
    return !RunsSync() || notes->Sync() ? Forgot::Dropped : Forgot::Failed;
}

NoteCheck CheckNoteBytes(RunFile& target, std::int64_t size, const std::optional<RunNote>& note, const BootId& boot)
{
    if (note && note->command == NoteCommand::Invert) {
        InvertRule rule;
        return CheckNote(target, nullptr, size, note, rule, boot);
    }
    if (note && note->command == NoteCommand::Cycle) {
        CycleRule rule;
        return CheckNote(target, nullptr, size, note, rule, boot);
    }
    if (!note)
        return CannotTell(WhyUnknownNote);
    if (const char* why = Unprovable(*note, size, boot))
        return CannotTell(why);
    // The pages before the stretch can only be checked with the secret.
    // Without it, done pages cannot be told from damaged ones; the
    // untouched ones at the stretch's end can, as far as their tags tell.
    std::vector<bool> untouched;
    const PageBuffer buffer = NewPageBuffer(ChunkSize);
    for (std::int64_t offset = 0; offset < note->length; offset += ChunkSize) {
        const std::int64_t n = std::min(ChunkSize, note->length - offset);
        if (!target.ReadAt(note->start + offset, buffer.get(), n))
            return CannotTell(WhyUnreadable);
        for (std::int64_t p = 0; p < n; p += NotePageSize) {
            const std::uint64_t hash = PageHash(reinterpret_cast<const std::uint8_t*>(buffer.get()) + p,
                                                static_cast<std::size_t>(std::min(NotePageSize, n - p)));
            const std::int64_t number = (note->start + offset + p) / NotePageSize;
            untouched.push_back(PageTag(hash, number, note->tagBits) == note->tags[untouched.size()]);
        }
    }
    std::size_t from = untouched.size();
    while (from > 0 && untouched[from - 1])
        --from;
    NoteCheck check;
    check.verdict = NoteCheck::Verdict::NeedsKey;
    check.resume.at = note->start + std::min(note->length, static_cast<std::int64_t>(from) * NotePageSize);
    return check;
}

} // namespace cipher
