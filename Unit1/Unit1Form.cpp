/*
 * Describes the main window as constant data: a table of sixteen components, and a form
 * description that points to it and adds the frame, font and form events. TForm1's constructor
 * passes the description to TForm and then fetches each component by its Name and type, so a
 * renamed entry has to be renamed there too. FocusControl also refers to another entry by Name, as
 * Label5 does to Edit3. Each OnClick ties a button to a TForm1 method. The array's size is written
 * out, so a new component needs a new count as well.
 */
#include "Unit1/Unit1.h"

#include <array>

using namespace forms;

namespace {

// Both Load buttons open the one OpenDialog1, so these options hold for the target and the key
// file alike; ofDontAddToRecent keeps either choice out of the system's recent documents.
constexpr TOpenOptions DialogOptions = ofHideReadOnly | ofEnableSizing | ofDontAddToRecent;

// clang-format off
const std::array<TComponentDesc, 16> Form1Components{{
    {.Name = "Label1", .Kind = TComponentKind::Label, .Left = 8, .Top = 200, .Width = 6, .Height = 13, .Caption = "0", .AccessibleName = "Bytes done"},
    {.Name = "Label2", .Kind = TComponentKind::Label, .Left = 232, .Top = 200, .Width = 6, .Height = 13, .Caption = "0", .AccessibleName = "Bytes in total"},
    {.Name = "Label3", .Kind = TComponentKind::Label, .Left = 8, .Top = 8, .Width = 71, .Height = 13, .Caption = "Target file path", .FocusControl = "Edit1"},
    {.Name = "Label4", .Kind = TComponentKind::Label, .Left = 8, .Top = 56, .Width = 58, .Height = 13, .Caption = "Key file path", .FocusControl = "Edit2"},
    {.Name = "Label5", .Kind = TComponentKind::Label, .Left = 8, .Top = 104, .Width = 91, .Height = 13, .Caption = "Enter the password", .FocusControl = "Edit3"},
    {.Name = "Button1", .Kind = TComponentKind::Button, .Left = 248, .Top = 24, .Width = 75, .Height = 25, .Caption = "Load", .TabOrder = 0, .OnClick = Handler(&TForm1::Button1Click)},
    {.Name = "Button2", .Kind = TComponentKind::Button, .Left = 8, .Top = 144, .Width = 75, .Height = 25, .Caption = "Invert", .TabOrder = 1, .OnClick = Handler(&TForm1::Button2Click)},
    {.Name = "Button3", .Kind = TComponentKind::Button, .Left = 168, .Top = 144, .Width = 75, .Height = 25, .Caption = "XOR", .TabOrder = 2, .OnClick = Handler(&TForm1::Button3Click)},
    {.Name = "ProgressBar1", .Kind = TComponentKind::ProgressBar, .Left = 8, .Top = 176, .Width = 313, .Height = 21, .TabOrder = 3, .Min = 0, .Max = 100, .Step = 1, .Position = 0, .AccessibleName = "Progress"},
    {.Name = "Button4", .Kind = TComponentKind::Button, .Left = 248, .Top = 72, .Width = 75, .Height = 25, .Caption = "Load", .TabOrder = 4, .OnClick = Handler(&TForm1::Button4Click)},
    {.Name = "Edit1", .Kind = TComponentKind::Panel, .Left = 8, .Top = 24, .Width = 233, .Height = 25, .Caption = "Target file path", .TabOrder = 5, .Alignment = taLeftJustify},
    {.Name = "Edit2", .Kind = TComponentKind::Panel, .Left = 8, .Top = 72, .Width = 233, .Height = 25, .Caption = "Key file path", .TabOrder = 6, .Alignment = taLeftJustify},
    {.Name = "Button5", .Kind = TComponentKind::Button, .Left = 88, .Top = 144, .Width = 73, .Height = 25, .Caption = "Cycle", .TabOrder = 7, .OnClick = Handler(&TForm1::Button5Click)},
    {.Name = "Button6", .Kind = TComponentKind::Button, .Left = 248, .Top = 144, .Width = 75, .Height = 25, .Caption = "RC4", .TabOrder = 8, .OnClick = Handler(&TForm1::Button6Click)},
    {.Name = "Edit3", .Kind = TComponentKind::Edit, .Left = 8, .Top = 120, .Width = 313, .Height = 21, .Caption = "", .TabOrder = 9, .Password = true},
    {.Name = "OpenDialog1", .Kind = TComponentKind::OpenDialog, .InitialDir = "c:\\", .Options = DialogOptions},
}};
// clang-format on

} // namespace

// Positions and sizes are in pixels at 96 per inch, where the font height of -11 is 8 points: 8 *
// 96 / 72 is 10.67, rounded, and the minus sign means character height, not cell height. The
// lowest controls, Label1 and Label2, end at 200 + 13 = 213 of the 223 pixels of client height.
const TFormDesc Form1Description{
    .Name = "Form1",
    .Caption = "Morvane",
    .Left = 419,
    .Top = 205,
    .ClientWidth = 343,
    .ClientHeight = 223,
    .BorderStyle = bsToolWindow,
    .BorderIcons = biSystemMenu | biMinimize,
    .Color = clBtnFace,
    .Font = {.Name = "MS Sans Serif", .Height = -11, .Charset = DEFAULT_CHARSET, .Color = clWindowText},
    .PixelsPerInch = 96,
    .TextHeight = 13,
    .Icon = "morvane",
    .OldCreateOrder = false,
    .AllowDropFiles = true,
    .OnCreate = Handler(&TForm1::FormCreate),
    .OnDropFiles = Handler(&TForm1::FormDropFiles),
    .Components = Form1Components,
};
