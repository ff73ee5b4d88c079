// Where the command line talks to its user: messages and progress on
// standard error, questions on the terminal itself, never on standard input,
// which may be carrying a password file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace cli {

// Writes text, UTF-8 or bytes as the system gave them, to standard error.
void Say(std::string_view text);

// Standard error is a terminal, so a progress line redrawn in place reads
// as one line there.
bool ErrorIsTerminal();

// There is a terminal to ask questions on.
bool HaveTerminal();

// Shows prompt on the terminal and reads one line, without its line end;
// with echo false nothing typed is shown. Empty when there is no terminal,
// the input ended, or a stop request interrupted the reading. The text is in
// the system's narrow encoding, as the window's password box gives it.
std::optional<std::string> AskTerminal(std::string_view prompt, bool echo);

} // namespace cli
