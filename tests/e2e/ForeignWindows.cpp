/*
 * Finds, reads and drives windows that belong to another process. Text and other replies are
 * fetched with sends that give up after ReplyMs, while keys, button presses and closing are
 * posted, so a program stuck in a modal loop does not block the caller. For message boxes and file
 * dialogs, WaitForBox or BuiltBox produces a Box, which Press or Dismiss then acts on through its
 * handle and button IDs. A Box is a snapshot: it tells what the window held when it was read, not
 * what it holds now.
 */
#include "ForeignWindows.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace e2e {

namespace {

// The message box's text control, and the two IDs an open dialog's file
// name field may carry (the combo box of newer layouts, the plain edit of
// older ones).
constexpr int MessageTextId = 0xFFFF;
constexpr int FileNameComboId = 0x47C;
constexpr int FileNameEditId = 0x480;

// A Tab press as the keyboard would report it: repeat count 1, scan code 0x0F.
constexpr LPARAM TabDown = 0x000F0001;
// Same key and count as TabDown, with bits 30 and 31 set because a released key was down before:
// 0xC0000000 + 0x000F0001.
constexpr LPARAM TabUp = static_cast<LPARAM>(0xC00F0001u);

bool IsButton(HWND window)
{
    return SameTextIgnoringCase(ClassOf(window), "Button");
}

// Looks only at top-level windows of class #32770, the system's class for dialogs and message
// boxes.
std::vector<HWND> Dialogs(DWORD processId, bool hiddenToo)
{
    struct Search {
        DWORD processId;
        bool hiddenToo;
        std::vector<HWND> found;
    } search{processId, hiddenToo, {}};
    EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
            // The lambda has to convert to a plain callback pointer, so it captures nothing and
            // gets its state through the LPARAM.
            auto& s = *reinterpret_cast<Search*>(param);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner == s.processId && (s.hiddenToo || IsWindowVisible(window)) && ClassOf(window) == "#32770")
                s.found.push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// nullopt while the box is still being built (no text control or file name
// field yet).
std::optional<Box> ReadBox(HWND window)
{
    Box box;
    box.hwnd = window;
    const HWND text = GetDlgItem(window, MessageTextId);
    box.fileDialog = FileNameField(window) != nullptr;
    if (!text && !box.fileDialog)
        return std::nullopt;
    box.caption = TextOf(window);
    if (text)
        box.text = TextOf(text);
    for (HWND child : ChildrenInZOrder(window)) {
        // IsWindowVisible also looks at the parents, so a box that is still hidden yields no
        // buttons here.
        if (!IsButton(child) || !IsWindowVisible(child))
            continue;
        const LONG style = GetWindowLongA(child, GWL_STYLE);
        // Check boxes, radio buttons and group boxes share the Button class; only the type bits of
        // the style tell them from push buttons.
        const LONG kind = style & BS_TYPEMASK;
        if (kind != BS_PUSHBUTTON && kind != BS_DEFPUSHBUTTON)
            continue;
        box.buttons.push_back(GetDlgCtrlID(child));
        if (kind == BS_DEFPUSHBUTTON)
            box.defaultButton = GetDlgCtrlID(child);
    }
    // Sorted by ID, so that comparing button sets does not depend on the Z order.
    std::sort(box.buttons.begin(), box.buttons.end());
    return box;
}

} // namespace

// The first call measures, the second converts. Empty input measures as 0 and gives an empty
// string.
std::wstring Widen(const std::string& utf8)
{
    std::wstring wide(static_cast<std::size_t>(
                          MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0)),
                      L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                        static_cast<int>(wide.size()));
    return wide;
}

std::string Narrow(const std::wstring& utf16)
{
    std::string narrow(static_cast<std::size_t>(WideCharToMultiByte(
                           CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0, nullptr, nullptr)),
                       '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), narrow.data(),
                        static_cast<int>(narrow.size()), nullptr, nullptr);
    return narrow;
}

std::string ClassOf(HWND window)
{
    // A handle that is no longer valid gives an empty name, which matches no class.
    char name[256] = {};
    const int length = GetClassNameA(window, name, sizeof name);
    return std::string(name, length > 0 ? static_cast<std::size_t>(length) : 0);
}

bool SameTextIgnoringCase(const std::string& a, const std::string& b)
{
    // Sizes are compared first because std::equal reads as many characters from b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// nullopt means no answer came; an answer of 0 is still a value.
std::optional<LRESULT> SendFor(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutA(window, message, wParam, lParam, SMTO_ABORTIFHUNG, ReplyMs, &result))
        return std::nullopt;
    return static_cast<LRESULT>(result);
}

std::string TextOf(HWND window)
{
    const auto length = SendFor(window, WM_GETTEXTLENGTH, 0, 0);
    if (!length)
        return "<no answer to WM_GETTEXTLENGTH>";
    // The reported length leaves out the terminator: for "Button1" it is 7, the buffer is 8, and
    // the final resize cuts back to the 7 copied.
    std::string text(static_cast<std::size_t>(*length) + 1, '\0');
    const auto copied = SendFor(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
    if (!copied)
        return "<no answer to WM_GETTEXT>";
    text.resize(std::min(text.size(), static_cast<std::size_t>(*copied)));
    return text;
}

// Sends the W messages itself, since SendFor would bring the text through the ANSI code page.
std::wstring WideTextOf(HWND window)
{
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, ReplyMs, &length))
        return L"<no answer to WM_GETTEXTLENGTH>";
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), SMTO_ABORTIFHUNG,
                             ReplyMs, &copied))
        return L"<no answer to WM_GETTEXT>";
    text.resize(std::min(text.size(), static_cast<std::size_t>(copied)));
    return text;
}

// True means only that the window answered in time; its reply is not looked at.
bool SetWideText(HWND window, const std::wstring& text)
{
    DWORD_PTR result = 0;
    return SendMessageTimeoutW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), SMTO_ABORTIFHUNG, ReplyMs,
                               &result) != 0;
}

RECT RectInParent(HWND child)
{
    RECT rect{};
    GetWindowRect(child, &rect);
    // The rectangle is mapped as two points, from screen to the parent's client coordinates.
    MapWindowPoints(HWND_DESKTOP, GetParent(child), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

std::vector<HWND> ChildrenInZOrder(HWND parent)
{
    std::vector<HWND> children;
    for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        children.push_back(child);
    return children;
}

HWND FocusOf(DWORD threadId)
{
    GUITHREADINFO info{};
    // GetGUIThreadInfo fails unless the size is filled in first.
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(threadId, &info))
        return nullptr;
    return info.hwndFocus;
}

void PostChars(HWND window, const std::string& text)
{
    // The cast stops sign extension: byte 0xE9 arrives as 0xE9, not as a huge WPARAM.
    for (const char c : text)
        PostMessageA(window, WM_CHAR, static_cast<unsigned char>(c), 1);
}

// Posted, because Tab navigation is done in the receiver's message loop, which sent messages
// bypass.
void PostTab(HWND window)
{
    PostMessageA(window, WM_KEYDOWN, VK_TAB, TabDown);
    PostMessageA(window, WM_KEYUP, VK_TAB, TabUp);
}

std::optional<Box> WaitForBox(DWORD processId, DWORD ms)
{
    std::optional<Box> box;
    WaitUntil(
        [&] {
            for (HWND dialog : Dialogs(processId, false)) {
                // A dialog that opened another one is disabled under it.
                if (IsWindowEnabled(dialog) && (box = ReadBox(dialog)))
                    return true;
            }
            return false;
        },
        ms);
    return box;
}

// Takes a single look without waiting, and counts hidden dialogs too.
std::optional<Box> BuiltBox(DWORD processId, HWND except)
{
    for (HWND dialog : Dialogs(processId, true)) {
        if (dialog != except) {
            if (auto box = ReadBox(dialog))
                return box;
        }
    }
    return std::nullopt;
}

bool Press(const Box& box, int buttonId)
{
    const HWND button = GetDlgItem(box.hwnd, buttonId);
    if (!button)
        return false;
    // Posted, since the handler may open another modal box and a send would wait for that one to
    // close.
    PostMessageA(box.hwnd, WM_COMMAND, MAKEWPARAM(buttonId, BN_CLICKED), reinterpret_cast<LPARAM>(button));
    return WaitUntil([&] { return !IsWindow(box.hwnd) || !IsWindowVisible(box.hwnd); });
}

void Dismiss(const Box& box)
{
    // The most declining answer goes first: a Yes/No box gets No, an OK/Cancel box gets Cancel,
    // and OK is pressed only when neither is there.
    for (const int id : {IDNO, IDCANCEL, IDOK}) {
        if (std::find(box.buttons.begin(), box.buttons.end(), id) != box.buttons.end()) {
            Press(box, id);
            return;
        }
    }
    PostMessageA(box.hwnd, WM_CLOSE, 0, 0);
}

HWND FileNameField(HWND dialog)
{
    if (const HWND combo = GetDlgItem(dialog, FileNameComboId))
        return combo;
    return GetDlgItem(dialog, FileNameEditId);
}

std::string Describe(HWND window)
{
    if (!window)
        return "no window";
    char line[96];
    std::snprintf(line, sizeof line, "window %p, ID %d, class ", static_cast<void*>(window), GetDlgCtrlID(window));
    return line + ClassOf(window);
}

} // namespace e2e
