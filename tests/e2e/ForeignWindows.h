// Looking at and driving the windows of another process. Everything that
// could make the program under test act is posted, never sent: its handlers
// run modal boxes, and a sent message would block us until they close.
// Reads go through SendMessageTimeout so a stuck program cannot hang us.
#pragma once

#include "Waiting.h"

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace e2e {

// How long a message we send may wait for its answer. The program answers
// between chunks even during a run, so only a hung one takes this long.
inline constexpr DWORD ReplyMs = 20000;

// UTF-8 and UTF-16, for names the ANSI code page cannot spell.
std::wstring Widen(const std::string& utf8);
std::string Narrow(const std::wstring& utf16);

std::string ClassOf(HWND window);
bool SameTextIgnoringCase(const std::string& a, const std::string& b);

// nullopt when the owning thread did not answer in time.
std::optional<LRESULT> SendFor(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The text as the control itself reports it (WM_GETTEXT), not the copy the
// window manager keeps, so owner-drawn classes are read the same way.
std::string TextOf(HWND window);

// The same in UTF-16, as a Unicode window holds it.
std::wstring WideTextOf(HWND window);
bool SetWideText(HWND window, const std::wstring& text);

// The window's rectangle in its parent's client coordinates.
RECT RectInParent(HWND child);

std::vector<HWND> ChildrenInZOrder(HWND parent);
HWND FocusOf(DWORD threadId);

void PostChars(HWND window, const std::string& text);
void PostTab(HWND window);

// A message box or common dialog of the program under test.
struct Box {
    HWND hwnd = nullptr;
    std::string caption;
    std::string text;         // the message box's text; empty for a file dialog
    std::vector<int> buttons; // IDs of the visible push buttons, ascending
    int defaultButton = 0;    // the button drawn as default, 0 when none
    bool fileDialog = false;
};

// The first visible, enabled box of the process that is fully built.
std::optional<Box> WaitForBox(DWORD processId, DWORD ms);

// A fully built box of the process other than `except`, shown or not yet:
// a modal box is created hidden and shows once its loop has nothing to do.
std::optional<Box> BuiltBox(DWORD processId, HWND except);

// Presses a button of the box and waits for the box to go.
bool Press(const Box& box, int buttonId);

// Gets rid of a box nobody expected without saying yes to anything.
void Dismiss(const Box& box);

// The file name field of an open dialog, as the user would type into it.
HWND FileNameField(HWND dialog);

// A line about a window for failure messages.
std::string Describe(HWND window);

} // namespace e2e
