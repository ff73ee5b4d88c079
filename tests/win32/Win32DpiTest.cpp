// The window moved to monitors of other resolutions: the system tells it
// with WM_DPICHANGED, and it lays itself out again from its 96 dpi
// description. Under Wine every monitor has one resolution, so the message
// is sent here as the system would send it.
#include "WindowFixture.h"

#include "forms/win32/Win32Native.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace test;

namespace {

// A designed length at `dpi`, rounded half away from zero as the system's
// own scaling rounds.
int Scaled(int pixels, int dpi)
{
    const int sign = pixels < 0 ? -1 : 1;
    return sign * ((sign * pixels * dpi + 48) / 96);
}

LONG FontHeightOf(HWND control)
{
    LOGFONTA font{};
    const auto hfont = reinterpret_cast<HFONT>(SendMessageA(control, WM_GETFONT, 0, 0));
    return GetObjectA(hfont, sizeof font, &font) != 0 ? font.lfHeight : 0;
}

// How wide and high a label's text is in the font the label now has.
SIZE TextSizeIn(HWND label)
{
    const std::string text = forms::win32::WindowText(label);
    HDC dc = GetDC(label);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(label, WM_GETFONT, 0, 0)));
    SIZE size{};
    GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(label, dc);
    return size;
}

std::vector<HWND> ChildrenInZOrder(HWND window)
{
    std::vector<HWND> children;
    for (HWND child = GetWindow(window, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT))
        children.push_back(child);
    return children;
}

} // namespace

// Through several resolutions in a row and back to 96: each layout comes
// from the description, not from the one before, so no rounding piles up.
TEST_F(WindowTest, LaysItselfOutAgainAtEveryNewResolution)
{
    HWND window = form->Native().hwnd;
    const std::vector<HWND> zOrder = ChildrenInZOrder(window);

    struct Move {
        int dpi;
        RECT suggested; // its size is the system's guess; only the corner counts
    };
    const Move moves[] = {
        {144, {100, 80, 700, 480}},
        {120, {-1500, 40, -1000, 300}}, // a monitor left of the main one
        {192, {30, 20, 50, 40}},
        {96, {419, 205, 800, 500}},
    };
    for (const Move& move : moves) {
        SCOPED_TRACE(std::to_string(move.dpi) + " dpi");
        const HFONT before = form->Native().font;
        SendMessageA(window, WM_DPICHANGED, MAKEWPARAM(move.dpi, move.dpi), reinterpret_cast<LPARAM>(&move.suggested));

        RECT frame, client;
        GetWindowRect(window, &frame);
        GetClientRect(window, &client);
        EXPECT_EQ(frame.left, move.suggested.left);
        EXPECT_EQ(frame.top, move.suggested.top);
        EXPECT_EQ(client.right, Scaled(Form1Description.ClientWidth, move.dpi));
        EXPECT_EQ(client.bottom, Scaled(Form1Description.ClientHeight, move.dpi));

        for (const forms::TComponentDesc& row : Form1Description.Components) {
            const auto* control = dynamic_cast<const forms::TControl*>(form->FindComponent(row.Name));
            if (control == nullptr)
                continue; // the open dialog
            SCOPED_TRACE(row.Name);
            HWND hwnd = control->Native().hwnd;
            const forms::TRect r = control->BoundsRect();
            EXPECT_EQ(r.Left, Scaled(row.Left, move.dpi));
            EXPECT_EQ(r.Top, Scaled(row.Top, move.dpi));
            EXPECT_EQ(FontHeightOf(hwnd), Scaled(Form1Description.Font.Height, move.dpi));
            if (row.Kind == forms::TComponentKind::Label) {
                // A label fits its text in the new font, however the font
                // mapper rounded that font's size.
                const SIZE text = TextSizeIn(hwnd);
                EXPECT_EQ(r.Width, text.cx);
                EXPECT_EQ(r.Height, std::max<int>(text.cy, Scaled(row.Height, move.dpi)));
            } else {
                EXPECT_EQ(r.Width, Scaled(row.Width, move.dpi));
                EXPECT_EQ(r.Height, Scaled(row.Height, move.dpi));
            }
            EXPECT_LE(r.Left + r.Width, client.right) << "cut off at the right";
            EXPECT_LE(r.Top + r.Height, client.bottom) << "cut off at the bottom";
        }
        EXPECT_EQ(GetObjectType(before), 0u) << "the old font is left behind";
        // The Z-order is the Tab sequence.
        EXPECT_EQ(ChildrenInZOrder(window), zOrder);
    }
}

// A label whose caption changes after the move fits it in the new font.
TEST_F(WindowTest, ALabelSetAfterAMoveFitsTheNewFont)
{
    RECT suggested{0, 0, 600, 400};
    SendMessageA(form->Native().hwnd, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
    form->Label1->Caption = "2147483647";
    const forms::TRect r = form->Label1->BoundsRect();
    EXPECT_EQ(r.Width, TextSizeIn(form->Label1->Native().hwnd).cx);
    EXPECT_EQ(r.Height, std::max<int>(TextSizeIn(form->Label1->Native().hwnd).cy, Scaled(13, 144)));
}
