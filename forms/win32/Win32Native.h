// The Win32 peers behind the layer's objects. Only the Win32 backend sees
// this.
#pragma once

#include <windows.h>
// <windows.h> renames MessageBox to MessageBoxA, which would rename the
// application's member of that name as well.
#undef MessageBox

#include "forms/Control.h"
#include "forms/Form.h"

#include <string>
#include <vector>

namespace forms {

class TButton;

struct TNativeControl {
    HWND hwnd;
};

struct TNativeForm {
    HWND hwnd = nullptr;
    HFONT font = nullptr;
    // The layout is drawn at 96 dpi and scaled by dpi / 96.
    int dpi = 96;
    // The Tab sequence, for placing the focus when the window turns active.
    std::vector<HWND> tabChain;
    HWND lastFocus = nullptr;
};

namespace win32 {

HINSTANCE Instance();
// The panel's window class, registered by Initialize.
void RegisterPanelClass();
extern const char* const PanelClass;
// What a panel answers beyond its window text, the whole path: the text it
// draws in the width it has (WM_GETTEXT's terms, UTF-16), and its tooltip
// window.
inline constexpr UINT PanelGetShownText = WM_USER + 100;
inline constexpr UINT PanelGetTooltip = WM_USER + 101;

int Scale(const TNativeForm& form, int pixels);

// The resolution of the monitor the window stands on; the system's where
// the system knows of one resolution only.
int WindowDpi(HWND hwnd);
// The form's font at `dpi`: its designed height is for 96 dpi.
HFONT CreateFormFont(const TFormDesc& desc, int dpi);
// Moves the window's frame to `left`, `top` and sizes it so that its client
// area is exactly `clientWidth` x `clientHeight`.
void PlaceWindow(HWND hwnd, int left, int top, int clientWidth, int clientHeight, int dpi);
// Lays the form out again at `dpi` from its description: a new font, every
// control's place and size, and the window's client size. The window keeps
// its top-left corner, or takes the suggested one of WM_DPICHANGED.
void ApplyDpi(TForm& form, int dpi, const RECT* suggested);
// Sizes a label to its text in the form's font, at least as high as its
// designed height scaled; it keeps its left and top edge.
void FitLabel(HWND label, const TNativeForm& form, const std::string& text, int designedHeight);

// Creates a child control for a row of the form description, in the form's
// font, at its place and size scaled to the screen. Its control ID is its
// row number, counted from 1. A unicode control keeps its text in UTF-16,
// whatever the code page lacks included, so that such text can be seen
// for what it is rather than as the '?' an ANSI control would keep.
HWND CreateControl(TForm& form, const TComponentDesc& desc, const char* windowClass, DWORD style, DWORD exStyle = 0,
                   bool unicode = false);

// The window text as bytes in the system's code page.
std::string WindowText(HWND hwnd);

// Gives a control the accessible name that screen readers read, in place of
// the one the system would find; with textIsValue its text is read out as
// its value. The name is bytes in the system's code page.
void SetAccessibleName(HWND hwnd, const char* name, bool textIsValue);

// The top-level window that boxes and dialogs belong to: the main form's.
HWND OwnerWindow();
// The invisible window that owns the forms and stands for the program in the
// taskbar; null before Initialize.
HWND ApplicationWindow();
// The answer of any of our top-level windows to WM_QUERYENDSESSION and
// WM_ENDSESSION: "not now" while a run holds the session's end; a session
// that ends anyway closes the program as the close box does.
LRESULT AnswerSessionEnd(UINT message, WPARAM wParam);
// The program's own icon, among its resources.
inline constexpr const char* MainIconName = "MORVANE";

} // namespace win32
} // namespace forms
