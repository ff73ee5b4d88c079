// Where the command line talks to its user: messages and progress on
// standard error, questions on the terminal itself, never on standard input,
// which may be carrying a password file.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace cli {

// Writes text, UTF-8 or bytes as the system gave them, to standard error.
void Say(std::string_view text);

// The width of the terminal standard error is, so that a progress line
// redrawn in place stays one line there; 0 when it is no terminal.
std::size_t ErrorColumns();

// There is a terminal to ask questions on.
bool HaveTerminal();

// Shows prompt on the terminal and reads one line, without its line end;
// with echo false nothing typed is shown. Empty when there is no terminal,
// the input ended, or a stop request interrupted the reading. The text is in
// the system's narrow encoding, as the window's password box gives it. A
// line with characters that encoding has no bytes for comes back empty, and
// unheld, when given, is set.
std::optional<std::string> AskTerminal(std::string_view prompt, bool echo, bool* unheld = nullptr);

} // namespace cli
