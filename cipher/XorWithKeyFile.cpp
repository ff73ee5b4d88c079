// The key-file run behind XOR. It hands no user input to the window: the
// window stays still until its closing message.
#include "Unit1/Unit1.h"

#include "cipher/ByteRules.h"
#include "cipher/FileStreams.h"
#include "cipher/ProgressDisplay.h"
#include "cipher/RunMessages.h"
#include "cipher/SameFile.h"
#include "forms/Application.h"
#include "forms/Dialogs.h"

#include <algorithm>
#include <memory>

using namespace forms;
using namespace cipher;

void TForm1::XorWithKeyFile()
{
    std::fstream target;
    std::ifstream key;
    if (!OpenForUpdate(target, TargetPath)) {
        ShowMessage(MsgCannotLoadTarget);
        return;
    }
    // Refusals with both files in hand say why first, then let go of them.
    const auto refuse = [&](const char* message) {
        ShowMessage(message);
        CloseFile(target);
        CloseFile(key);
    };
    if (!OpenForReading(key, KeyPath)) {
        refuse(MsgCannotLoadKey);
        return;
    }
    // XOR with itself would zero the file for good.
    if (IsSameFile(TargetPath, KeyPath)) {
        refuse(MsgSameFile);
        return;
    }
    std::int64_t targetSize = 0;
    std::int64_t keySize = 0;
    if (!MeasureSize(target, targetSize)) {
        refuse(MsgCannotLoadTarget);
        return;
    }
    if (!MeasureSize(key, keySize)) {
        refuse(MsgCannotLoadKey);
        return;
    }
    if (keySize < targetSize) {
        refuse(MsgKeyTooShort);
        return;
    }

    TSessionEndHold hold(MsgRewriting);
    ProgressDisplay progress{*ProgressBar1, *Label1, *Label2};
    progress.SetUp(targetSize);

    const auto targetBuffer = std::make_unique<char[]>(ChunkSize);
    const auto keyBuffer = std::make_unique<char[]>(ChunkSize);
    std::int64_t done = 0;
    std::int64_t chunk = ChunkSize;
    std::int64_t failedAt = -1;
    while (done < targetSize) {
        if (targetSize - done < chunk)
            chunk = targetSize - done;
        if (!ReadChunkAt(target, done, targetBuffer.get(), chunk) || !ReadChunkAt(key, done, keyBuffer.get(), chunk)) {
            failedAt = done;
            break;
        }
        XorBytes(reinterpret_cast<std::uint8_t*>(targetBuffer.get()),
                 reinterpret_cast<const std::uint8_t*>(keyBuffer.get()), static_cast<std::size_t>(chunk));
        if (!WriteChunkAt(target, done, targetBuffer.get(), chunk)) {
            failedAt = done;
            break;
        }
        done += chunk;
        progress.Advance(done);
        // Still deaf to the user, but the system hears back: a long run is
        // not taken for hung and killed in the middle of the file, and a
        // close or termination request is noted for when the run is over.
        Application->ProcessSystemMessages();
    }

    if (!CloseFile(target) && failedAt < 0)
        failedAt = done - std::min(done, chunk);
    CloseFile(key);
    hold.Release();

    ShowMessage(failedAt < 0 ? std::string(MsgCompleted) : FailedAtText(failedAt, targetSize));
    progress.Reset();
}
