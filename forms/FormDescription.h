// A window described as data: one row per component, from which a backend
// builds the real window. Sizes are pixels at 96 dpi.
#pragma once

#include "forms/WinConstants.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace forms {

class TForm;
class TObject;

// Handlers are members of the form class; a row stores them as members of
// TForm, the way a message map does, and Handler() makes that conversion.
using TFormHandler = void (TForm::*)(TObject* sender);

template <class F>
constexpr TFormHandler Handler(void (F::*method)(TObject*))
{
    return static_cast<TFormHandler>(method);
}

// Files dropped on a form: their names as the platform spells paths, bytes
// on POSIX and WTF-8 on Windows.
using TDropFilesHandler = void (TForm::*)(TObject* sender, const std::vector<std::string>& fileNames);

template <class F>
constexpr TDropFilesHandler Handler(void (F::*method)(TObject*, const std::vector<std::string>&))
{
    return static_cast<TDropFilesHandler>(method);
}

enum class TComponentKind { Label, Button, ProgressBar, Panel, Edit, OpenDialog };

enum TAlignment { taLeftJustify, taRightJustify, taCenter };
enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };

enum TBorderIcon : unsigned { biSystemMenu = 1, biMinimize = 2, biMaximize = 4, biHelp = 8 };
using TBorderIcons = unsigned;

enum TOpenOption : unsigned { ofHideReadOnly = 1, ofEnableSizing = 2, ofDontAddToRecent = 4 };
using TOpenOptions = unsigned;

enum TColor : std::uint32_t { clBtnFace = 0xFF00000F, clWindowText = 0xFF000008 };

struct TFontDesc {
    const char* Name;
    int Height; // negative: character height in pixels, as the platform counts it
    std::uint8_t Charset;
    TColor Color;
};

struct TComponentDesc {
    const char* Name;
    TComponentKind Kind;
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
    const char* Caption = ""; // the Caption, or the Text of an edit box
    int TabOrder = -1;        // -1: not in the tab order
    TFormHandler OnClick = nullptr;
    TAlignment Alignment = taLeftJustify;
    int Min = 0; // progress bars
    int Max = 100;
    int Step = 1;
    int Position = 0;
    bool Password = false;       // edit boxes: mask what is typed
    const char* InitialDir = ""; // open dialogs
    TOpenOptions Options = 0;
    // Labels: the control this label stands for, which screen readers then
    // call by the label's caption. It must name a control of the form.
    const char* FocusControl = nullptr;
    // A control with no label of its own: what screen readers call it. A
    // label named so still has its text read out after the name.
    const char* AccessibleName = nullptr;
};

struct TFormDesc {
    const char* Name;
    const char* Caption;
    int Left;
    int Top;
    int ClientWidth;
    int ClientHeight;
    TFormBorderStyle BorderStyle;
    TBorderIcons BorderIcons;
    TColor Color;
    TFontDesc Font;
    int PixelsPerInch;
    int TextHeight;
    const char* Icon; // the name of an icon resource of the program
    bool OldCreateOrder;
    // Files dragged from elsewhere may be dropped on the window.
    bool AllowDropFiles = false;
    TFormHandler OnCreate;
    TDropFilesHandler OnDropFiles = nullptr;
    std::span<const TComponentDesc> Components;
};

} // namespace forms
