#include "cipher/NoteCheck.h"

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
    // An unknown start (no boot id to read) proves nothing either.
    if (note.boot == BootId{} || note.boot != boot)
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
        rule.Apply(bytes, key ? reinterpret_cast<const std::uint8_t*>(keyBuffer) : nullptr, static_cast<std::size_t>(n));
        // The stretch starts on a page boundary, so every page here is whole.
        for (std::int64_t p = 0; p < n; p += NotePageSize) {
            const std::uint64_t hash = PageHash(bytes + p, static_cast<std::size_t>(std::min(NotePageSize, n - p)));
            prefix.AddPages(&hash, 1);
        }
    }
    return prefix.Digest() == note.prefixHash ? nullptr : WhyBytes;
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
    const auto buffer = std::make_unique<char[]>(NoteStretchSize);
    PrefixHash& prefix = check.resume.prefix;
    {
        std::vector<char> keyBuffer(key ? ChunkSize : 0);
        if (const char* why = PrefixWrong(target, key, *note, rule, prefix, buffer.get(), keyBuffer.data()))
            return fail(why);
    }

    const std::int64_t length = note->length;
    auto* now = reinterpret_cast<std::uint8_t*>(buffer.get());
    std::vector<std::uint8_t> turned(static_cast<std::size_t>(length));
    std::vector<std::uint8_t> keyBytes(key ? static_cast<std::size_t>(length) : 0);
    if (!target.ReadAt(note->start, buffer.get(), length) ||
        (key && !key->ReadAt(note->start, reinterpret_cast<char*>(keyBytes.data()), length)))
        return fail(WhyUnreadable);
    // Each page as the transform would make it, without moving the rule on.
    rule.Mark();
    std::copy(now, now + length, turned.begin());
    rule.Apply(turned.data(), key ? keyBytes.data() : nullptr, static_cast<std::size_t>(length));
    rule.BackToMark();

    // A page whose transform is itself counts as either state; the
    // boundary is the first page that is not done, and every page after it
    // must be untouched. Done pages after an untouched one are what a power
    // cut leaves, never a kill.
    const std::int64_t pages = static_cast<std::int64_t>(note->pages.size());
    std::int64_t boundary = length;
    for (std::int64_t p = 0; p < pages; ++p) {
        const std::int64_t off = p * NotePageSize;
        const auto n = static_cast<std::size_t>(std::min(NotePageSize, length - off));
        if (PageHash(turned.data() + off, n) == note->pages[p])
            continue;
        if (PageHash(now + off, n) == note->pages[p]) {
            boundary = off;
            break;
        }
        // Cut inside this page: the first k bytes done, the rest not.
        std::vector<std::uint8_t> trial(now + off, now + off + n);
        boundary = -1;
        for (std::size_t k = 1; k < n; ++k) {
            trial[k - 1] = turned[off + k - 1];
            if (PageHash(trial.data(), n) == note->pages[p]) {
                boundary = off + static_cast<std::int64_t>(k);
                break;
            }
        }
        if (boundary < 0)
            return fail(WhyBytes);
        break;
    }
    for (std::int64_t p = (boundary + NotePageSize - 1) / NotePageSize; p < pages; ++p) {
        const std::int64_t off = p * NotePageSize;
        const auto n = static_cast<std::size_t>(std::min(NotePageSize, length - off));
        if (PageHash(now + off, n) != note->pages[p])
            return fail(WhyBytes);
    }

    // The walk takes over at the page the boundary is in.
    const std::size_t whole = static_cast<std::size_t>(boundary / NotePageSize);
    prefix.AddPages(note->pages.data(), whole);
    if (boundary % NotePageSize != 0)
        check.resume.partPage = note->pages[whole];
    rule.Skip(boundary);
    check.resume.at = note->start + boundary;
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

NoteStatus ExamineNote(const std::string& path)
{
    NoteStatus status;
    const std::unique_ptr<SystemFile> file = OpenForReading(path);
    std::int64_t size = 0;
    if (!file || !file->Size(size))
        return status;
    status.opened = true;
    const auto notes = NoteStoreFor(path, *file);
    status.pending = ReadPending(*notes);
    if (status.pending.present)
        status.check = CheckNoteBytes(*file, size, status.pending.note, notes->Boot());
    status.size = size;
    return status;
}

bool ForgetNote(const std::string& path)
{
    return NoteStoreFor(path)->Remove();
}

NoteCheck CheckNoteBytes(RunFile& target, std::int64_t size, const std::optional<RunNote>& note,
                         const BootId& boot)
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
    NoteCheck check;
    const auto buffer = std::make_unique<char[]>(NoteStretchSize);
    if (!target.ReadAt(note->start, buffer.get(), note->length))
        return CannotTell(WhyUnreadable);
    // Without the secret, done pages cannot be told from damaged ones; the
    // untouched ones at the stretch's end can.
    std::int64_t from = note->length;
    for (std::int64_t p = static_cast<std::int64_t>(note->pages.size()) - 1; p >= 0; --p) {
        const std::int64_t off = p * NotePageSize;
        const auto n = static_cast<std::size_t>(std::min(NotePageSize, note->length - off));
        if (PageHash(reinterpret_cast<const std::uint8_t*>(buffer.get()) + off, n) != note->pages[p])
            break;
        from = off;
    }
    check.verdict = NoteCheck::Verdict::NeedsKey;
    check.resume.at = note->start + from;
    return check;
}

} // namespace cipher
