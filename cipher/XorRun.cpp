#include "cipher/XorRun.h"

#include "cipher/ChunkRules.h"
#include "cipher/ChunkWalk.h"
#include "cipher/FileStreams.h"
#include "cipher/SameFile.h"

namespace cipher {

XorRun::XorRun(const std::string& targetPath, const std::string& keyPath)
    : refusal_(Check(targetPath, keyPath))
{
}

const char* XorRun::Check(const std::string& targetPath, const std::string& keyPath)
{
    if (!OpenForUpdate(target_, targetPath))
        return MsgCannotLoadTarget;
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
    XorRule rule;
    return WalkChunks(target_, &key_, targetSize_, rule, observer);
}

} // namespace cipher
