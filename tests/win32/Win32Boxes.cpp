/*
 * Finds, reads and answers the calling thread's message boxes: the handle from VisibleBox goes to
 * BoxText and PressButton, and no state is kept between calls.
 */
#include "win32/Win32Boxes.h"

namespace boxes {

namespace {

std::string ClassOf(HWND hwnd)
{
    char name[64] = {};
    GetClassNameA(hwnd, name, sizeof name);
    return name;
}

} // namespace

std::string TextOf(HWND hwnd)
{
    // Longer text is cut to 4095 characters and the terminator.
    char text[4096] = {};
    GetWindowTextA(hwnd, text, sizeof text);
    return text;
}

HWND VisibleBox()
{
    HWND found = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND hwnd, LPARAM out) -> BOOL {
            // #32770 is the system's dialog class, so another visible dialog of this thread would
            // match too.
            if (IsWindowVisible(hwnd) && ClassOf(hwnd) == "#32770") {
                *reinterpret_cast<HWND*>(out) = hwnd;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

std::string BoxText(HWND box)
{
    std::string text;
    EnumChildWindows(
        box,
        [](HWND child, LPARAM out) -> BOOL {
            if (ClassOf(child) == "Static" || ClassOf(child) == "STATIC") {
                const std::string t = TextOf(child);
                // A box's icon is a static control as well, but without text.
                if (!t.empty()) {
                    *reinterpret_cast<std::string*>(out) = t;
                    return FALSE;
                }
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&text));
    return text;
}

bool PressButton(HWND box, int id)
{
    HWND button = GetDlgItem(box, id);
    if (button == nullptr)
        return false;
    // Sent, not posted: the box has handled the click before this returns.
    SendMessageA(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
    return true;
}

} // namespace boxes
