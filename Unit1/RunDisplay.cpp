#include "Unit1/RunDisplay.h"

#include "cipher/RunMessages.h"
#include "forms/FramePacer.h"
#include "forms/System.h"

#include <string>

using namespace forms;

namespace {

// How far the in-place walk may run ahead of the window's pauses: some 70 ms
// of them, longer than a disk that keeps up takes to sync a run's stretch,
// so that the window pauses on while the walk waits for the disk. The bar
// and the count then trail the disk by as much; the note on the file
// covers whatever the disk holds.
constexpr std::size_t PausesAhead = 64;

} // namespace

TRunDisplay::TRunDisplay(TForm& form, TProgressBar& bar, TLabel& done, TLabel& total, TBetweenChunks between)
    : bar_(bar),
      done_(done),
      total_(total),
      between_(between),
      taskbar_(form),
      beside_(*this,
              between == bcMessagesAndPause ? cipher::RunBeside::Pace::EveryChunk : cipher::RunBeside::Pace::Latest,
              PausesAhead)
{
}

cipher::RunEnd TRunDisplay::Follow(const std::function<cipher::RunEnd(cipher::RunObserver&)>& walk)
{
    return beside_.Walk(walk);
}

void TRunDisplay::SetUp(std::int64_t total)
{
    hold_.emplace(cipher::MsgRewriting);
    const TFramePacer::Together together;
    bar_.Min = 0;
    bar_.Max = total;
    bar_.Position = 0;
    total_.Caption = std::to_string(total);
    taskbar_.Start(total);
}

// The count and the bar reach the screen in the same show, so that no
// frame shows one a chunk ahead of the other.
void TRunDisplay::Advanced(std::int64_t done)
{
    {
        const TFramePacer::Together together;
        done_.Caption = std::to_string(done);
        bar_.Position = done;
    }
    taskbar_.SetPosition(done);
    if (between_ == bcMessagesAndPause) {
        Application->ProcessMessages();
        Sleep(1);
    } else {
        // Still deaf to the user, but the system hears back: a long run is
        // not taken for hung and killed in the middle of the file, and a
        // close or termination request is noted for when the run is over.
        Application->ProcessSystemMessages();
    }
}

// The file is closed: logging out loses nothing any more, and the closing
// message may wait for the user for ever. The taskbar is cleared however
// the run ended; the message tells the rest.
void TRunDisplay::Ended(const cipher::RunEnd& /*end*/)
{
    taskbar_.Stop();
    hold_.reset();
}

void TRunDisplay::Reset()
{
    const TFramePacer::Together together;
    bar_.Position = 0;
    done_.Caption = "0";
    total_.Caption = "0";
}
