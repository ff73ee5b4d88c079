#pragma once

#include <string>

namespace forms {

// A modal box with the text and one OK (Enter and Esc both press it), no
// icon, centred on the screen, captioned with the application's title.
// Returns when the box is closed, at once when the application is ending.
void ShowMessage(const std::string& text);

} // namespace forms
