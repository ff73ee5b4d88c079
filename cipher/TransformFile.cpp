// The in-place run behind Invert, Cycle and RC4.
#include "Unit1/Unit1.h"

#include "cipher/ByteRules.h"
#include "cipher/FileStreams.h"
#include "cipher/ProgressDisplay.h"
#include "cipher/Rc4.h"
#include "cipher/RunMessages.h"
#include "cipher/Wipe.h"
#include "forms/Application.h"
#include "forms/Dialogs.h"
#include "forms/System.h"

#include <algorithm>
#include <memory>

using namespace forms;
using namespace cipher;

namespace {

void ApplyRule(TransformKind kind, std::uint8_t* buf, std::size_t n)
{
    switch (kind) {
    case tkInvert: InvertBytes(buf, n); break;
    case tkCycle: CycleBytes(buf, n); break;
    case tkRc4: Rc4XorBytes(buf, n); break;
    }
}

} // namespace

void TForm1::TransformFile(TransformKind kind)
{
    std::fstream file;
    std::int64_t total = 0;
    if (!OpenForUpdate(file, TargetPath) || !MeasureSize(file, total)) {
        ShowMessage(MsgCannotLoad);
        return;
    }

    TSessionEndHold hold(MsgRewriting);
    ProgressDisplay progress{*ProgressBar1, *Label1, *Label2};
    progress.SetUp(total);

    // The keyed state is the secret as much as the password is; it goes
    // as soon as the last byte is done, and whichever way the run ends.
    struct Rc4Forget {
        bool keyed = false;
        void Now()
        {
            if (keyed)
                Rc4Wipe();
            keyed = false;
        }
        ~Rc4Forget() { Now(); }
    } rc4;
    if (kind == tkRc4) {
        std::string password = Edit3->Text;
        Rc4Init(reinterpret_cast<const std::uint8_t*>(password.data()), static_cast<std::uint32_t>(password.size()));
        rc4.keyed = true;
        SecureWipe(password);
    }

    const auto buffer = std::make_unique<char[]>(ChunkSize);
    std::int64_t done = 0;
    std::int64_t chunk = ChunkSize;
    std::int64_t failedAt = -1;
    while (done < total) {
        if (total - done < chunk)
            chunk = total - done;
        if (!ReadChunkAt(file, done, buffer.get(), chunk)) {
            failedAt = done;
            break;
        }
        ApplyRule(kind, reinterpret_cast<std::uint8_t*>(buffer.get()), static_cast<std::size_t>(chunk));
        if (!WriteChunkAt(file, done, buffer.get(), chunk)) {
            failedAt = done;
            break;
        }
        done += chunk;
        progress.Advance(done);
        Application->ProcessMessages();
        Sleep(1);
    }

    // A close that fails may have lost the last chunk written.
    if (!CloseFile(file) && failedAt < 0)
        failedAt = done - std::min(done, chunk);
    rc4.Now();
    hold.Release();

    ShowMessage(failedAt < 0 ? std::string(MsgCompleted) : FailedAtText(failedAt, total));
    progress.Reset();
}
