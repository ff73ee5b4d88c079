// The texts the runs and their questions end with, in every front end.
#pragma once

#include <cstdint>
#include <string>

namespace cipher {

inline constexpr const char* MsgCompleted = "Cipher completed";
// The answer to a declined "Proceed?".
inline constexpr const char* MsgAborted = "Aborted";
inline constexpr const char* MsgCannotLoad = "Unable to load specified file";
inline constexpr const char* MsgCannotLoadTarget = "Unable to load specified target file";
inline constexpr const char* MsgCannotLoadKey = "Unable to load specified key file";
inline constexpr const char* MsgKeyTooShort = "Unable to carry out XOR cipher. Key file is smaller than target file.";
// What the system tells a user who wants to log out or shut down during a run.
inline constexpr const char* MsgRewriting = "Morvane is rewriting a file; wait until it ends";
inline constexpr const char* MsgSameFile =
    "Unable to carry out XOR cipher. Key file and target file are the same file.";

// Another run of Morvane's, in this window, another one or morvane-cli,
// holds the file: two runs at once would mix their work.
inline constexpr const char* MsgBusy = "Another run is rewriting this file. Nothing was changed.";
inline constexpr const char* MsgKeyBusy = "Another run is rewriting the key file. Nothing was changed.";

// The window opens a file only once "Proceed?" is answered; by then its path
// may lead elsewhere (replaced by someone else, or saved anew by an editor).
inline constexpr const char* MsgNotTheChosenFile =
    "The file at this path is no longer the one that was loaded: it was replaced since. Nothing was changed; "
    "load it again.";
inline constexpr const char* MsgNotTheChosenKey =
    "The key file at this path is no longer the one that was loaded: it was replaced since. Nothing was changed; "
    "load it again.";

// A run cut short elsewhere left a note on the file between the window's
// check and the run.
inline constexpr const char* MsgChangedMeanwhile =
    "Another run has left this file part-way since it was checked. Nothing was changed; give the command again.";

inline constexpr const char* MsgWrongPassword =
    "This is not the password the unfinished run was started with. Nothing was changed.";
inline constexpr const char* MsgWrongKey =
    "This is not the key file the unfinished run was started with. Nothing was changed.";

// A note whose bytes show every byte done: the run completed, and was cut
// short only before its note was removed. Finishing it would rewrite
// nothing, so the note goes and nothing is said to have been transformed.
// command: as the front end names it.
inline std::string CompletedNoteText(const std::string& command)
{
    return "The last " + command + " of this file had completed; only its note was left, and it is now removed. "
           "Nothing was changed; run " + command + " again to undo it.";
}

// command: the unfinished command as the front end names it; at: where the
// file's bytes say it stopped.
inline std::string UnfinishedText(const std::string& command, std::int64_t at, std::int64_t total)
{
    return "left part-way through " + command + " at byte " + std::to_string(at) + " of " + std::to_string(total);
}

// why: the reason the check gave.
inline std::string CannotTellText(const std::string& why)
{
    return "Cannot tell where the unfinished run stopped: " + why + ". Nothing was changed.";
}

// at: the offset of the chunk that failed; total: the file's size.
inline std::string FailedAtText(std::int64_t at, std::int64_t total)
{
    return "Cipher failed at byte " + std::to_string(at) + " of " + std::to_string(total) +
           ": the file could not be read or written. The bytes before " + std::to_string(at) +
           " were transformed; the rest may not be.";
}

// Where no note can be kept for a file (a device, a folder the user may not
// write, a share that takes neither an attribute nor a note file): said
// before the run is confirmed.
inline constexpr const char* MsgNoNoteHere =
    "No note can be kept for this file where it is, so a run cut short here (by a crash, a power cut or a drive "
    "pulled out) cannot be finished: the file would stay part-way for good. Keep a copy first.";

// Why a run stopped before a stretch it had not begun to write.
inline constexpr const char* WhyNoteNotStored = "the note that lets a run cut short be finished could not be stored";
inline constexpr const char* WhyNoteNotDurable =
    "the disk reported a failure while the note that lets a run cut short be finished was made durable";
inline constexpr const char* WhyKeyNotDurable = "the disk reported a failure while the key file was made durable";

// at: where the run stopped, before the stretch it would have written
// next; total: the file's size; why: one of the reasons above.
inline std::string StoppedBeforeText(std::int64_t at, std::int64_t total, const char* why)
{
    return "Cipher failed at byte " + std::to_string(at) + " of " + std::to_string(total) + ": " + why + ". " +
           (at == 0 ? std::string("Nothing was changed.")
                    : "The bytes before " + std::to_string(at) + " were transformed; the rest were not.");
}

} // namespace cipher
