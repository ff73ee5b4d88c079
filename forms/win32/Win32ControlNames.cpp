#include "forms/win32/Win32Native.h"

namespace forms {

namespace {

void StackJustBefore(HWND label, HWND named)
{
    HWND above = GetWindow(named, GW_HWNDPREV);
    if (above == label)
        return;
    SetWindowPos(label, above != nullptr ? above : HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

} // namespace

// The system names an edit box after the static text standing just before
// it among its siblings. FinishNative has stacked the Tab sequence on top;
// each label now moves to just above the control it stands for. Labels are
// no tab stops, so the Tab order stays as it was, and no control overlaps
// another, so nothing on the screen changes.
//
// The system would read a panel and a counter by their text and take the
// bar's name from whatever static text stands before it; those get their
// names from us, and the panels and counters their text as the value.
void TForm::NameControls()
{
    for (const auto& component : components_) {
        const auto* control = dynamic_cast<const TControl*>(component.get());
        if (control == nullptr)
            continue;
        const TComponentDesc& row = control->Desc();
        HWND hwnd = control->Native().hwnd;
        if (row.FocusControl != nullptr) {
            const TControl* named = Component<TControl>(row.FocusControl);
            StackJustBefore(hwnd, named->Native().hwnd);
            if (named->Desc().Kind != TComponentKind::Edit)
                win32::SetAccessibleName(named->Native().hwnd, row.Caption, true);
        }
        if (row.AccessibleName != nullptr)
            win32::SetAccessibleName(hwnd, row.AccessibleName, row.Kind != TComponentKind::ProgressBar);
    }
}

} // namespace forms
