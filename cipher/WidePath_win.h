// Paths on Windows travel through the program as UTF-8 and reach the system
// as UTF-16. File names there are any sequence of 16-bit units, lone
// surrogates included, so the narrow form is WTF-8 (UTF-8 that also spells a
// lone surrogate): both directions are exact, and no two names share a
// narrow form. A lossy conversion could turn one name into another's.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace cipher {

// The UTF-16 name for WTF-8 bytes; nullopt for bytes that spell no name
// (broken sequences, a surrogate pair written as two halves, a NUL), which
// the caller treats as a file that cannot be opened.
std::optional<std::wstring> WidePath(std::string_view narrow);

// The WTF-8 form of any UTF-16 text; WidePath gives it back unchanged.
std::string NarrowPath(std::wstring_view wide);

// Puts the text in bytes of the system's ANSI code page, which is what a
// password keys RC4 with, into narrow, filled in place so that no moved-from
// copy is left unwiped. False, with narrow empty, when a character has no
// byte sequence of its own there: the system would write '?' or a look-alike
// letter for it, and two different passwords would key alike.
bool AnsiBytes(std::wstring_view wide, std::string& narrow);

} // namespace cipher
