#include "cipher/XorRun.h"

#include "cipher/ChunkRules.h"
#include "cipher/ChunkWalk.h"
#include "cipher/FileStreams.h"
#include "cipher/SameFile.h"

namespace cipher {

XorRun::XorRun(const std::string& targetPath, const std::string& keyPath)
    : XorRun(targetPath, keyPath, RunNoteStore(targetPath))
{
}

XorRun::XorRun(const std::string& targetPath, const std::string& keyPath, std::unique_ptr<NoteStore> notes)
    : notes_(std::move(notes))
{
    refusal_ = Open(targetPath, keyPath);
}

const char* XorRun::Open(const std::string& targetPath, const std::string& keyPath)
{
    if (!OpenForUpdate(target_, targetPath))
        return MsgCannotLoadTarget;
    if (notes_)
        pending_ = ReadPending(*notes_);
    if (!OpenForReading(key_, keyPath))
        return MsgCannotLoadKey;
    // XOR with itself would zero the file for good.
    if (IsSameFile(targetPath, keyPath))
        return MsgSameFile;
    std::int64_t keySize = 0;
    if (!MeasureSize(target_, targetSize_))
        return MsgCannotLoadTarget;
    if (!MeasureSize(key_, keySize))
        return MsgCannotLoadKey;
    if (keySize < targetSize_)
        return MsgKeyTooShort;
    return nullptr;
}

XorRun::~XorRun()
{
    if (target_.is_open())
        CloseFile(target_);
    if (key_.is_open())
        CloseFile(key_);
}

RunEnd XorRun::Walk(RunObserver& observer)
{
    return WalkChunks(target_, &key_, targetSize_, rule_, observer, notes_.get());
}

NoteCheck XorRun::Check()
{
    return CheckNote(target_, &key_, targetSize_, pending_.note, rule_, notes_ ? notes_->Boot() : BootId{});
}

RunEnd XorRun::Finish(const NoteCheck& check, RunObserver& observer)
{
    return WalkChunks(target_, &key_, targetSize_, rule_, observer, notes_.get(), &check.resume);
}

NoteCheck XorRun::Describe()
{
    return CheckNoteBytes(target_, targetSize_, pending_.note, notes_ ? notes_->Boot() : BootId{});
}

} // namespace cipher
