// The system's message boxes of this thread, as the tests' answerer and the
// benchmark's watcher both meet them: find the one on screen, read it, and
// press one of its buttons.
#pragma once

#include <windows.h>

#include <string>

namespace boxes {

std::string TextOf(HWND hwnd);
// The box of this thread that is on screen now, if any.
HWND VisibleBox();
// A message box's text is its one static control with text.
std::string BoxText(HWND box);
// False when the box has no such button.
bool PressButton(HWND box, int id);

} // namespace boxes
