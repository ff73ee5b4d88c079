// Notes where the target's file system keeps none of the file's own (FAT,
// exFAT, shares): a small hidden file in the same folder holds them, in two
// slots (cipher/NoteSlots.h), each naming the target it belongs to. The
// file's name comes from the target's, so that a finish, status and forget
// find it; the name inside and the note's own checks keep it from ever being
// applied to another file. Where the system has owners, a note file counts
// only when it belongs to the target's owner (or the administrator) and no
// one else may write it: a folder others can write to must not let them
// plant a note that steers a finish.
#pragma once

#include "cipher/NoteStore.h"

#include <memory>
#include <string>

namespace cipher {

// ".morvane-run-" and 16 hex digits of a hash of name, the last part of the
// target's path: short enough for any file system, whatever the target's
// name.
std::string NoteFileName(const std::string& name);

// The store of the note file beside the target at path; null where its
// folder cannot take one.
std::unique_ptr<NoteStore> NoteFileFor(const std::string& path);

// The current system start; all zeros when it cannot be told. Each
// platform's note store has it.
BootId SystemStart();

// The store that keeps nothing, for a target no note can be kept for.
std::unique_ptr<NoteStore> NoNoteStore();

} // namespace cipher
