#include "cipher/InPlaceRun.h"

#include "cipher/ChunkWalk.h"
#include "cipher/FileStreams.h"

namespace cipher {

InPlaceRun::InPlaceRun(const std::string& path)
{
    open_ = OpenForUpdate(file_, path) && MeasureSize(file_, total_);
}

RunEnd InPlaceRun::Walk(ChunkRule& rule, RunObserver& observer)
{
    return WalkChunks(file_, nullptr, total_, rule, observer);
}

} // namespace cipher
