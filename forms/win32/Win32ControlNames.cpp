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

bool IsStatic(HWND hwnd)
{
    char name[16] = {};
    GetClassNameA(hwnd, name, sizeof name);
    return lstrcmpiA(name, "Static") == 0;
}

} // namespace

// The system names an edit box, a progress bar and other controls with no
// caption of their own after the static text standing just before it among
// its siblings. FinishNative has stacked the Tab sequence on top; each label
// now moves to just above the control it stands for. Labels are no tab
// stops, so the Tab order stays as it was, and no control overlaps another,
// so nothing on the screen changes.
//
// A control named in the form table rather than by a visible label gets a
// hidden static text of that name just before it, the way the system's
// guidelines name a control whose purpose is shown otherwise. That cannot
// name a label: the system reads a static text by its own text alone, so
// the counters are read out by their numbers.
void TForm::NameControls()
{
    for (const auto& component : components_) {
        const auto* control = dynamic_cast<const TControl*>(component.get());
        if (control == nullptr)
            continue;
        const TComponentDesc& row = control->Desc();
        HWND hwnd = control->Native().hwnd;
        if (row.FocusControl != nullptr)
            StackJustBefore(hwnd, Component<TControl>(row.FocusControl)->Native().hwnd);
        if (row.AccessibleName != nullptr && !IsStatic(hwnd)) {
            HWND label = CreateWindowExA(0, "STATIC", row.AccessibleName, WS_CHILD | SS_LEFT | SS_NOPREFIX, 0, 0, 0, 0,
                                         native_->hwnd, nullptr, win32::Instance(), nullptr);
            if (label == nullptr)
                throw Exception(std::string("Cannot name the control ") + row.Name);
            StackJustBefore(label, hwnd);
        }
    }
}

} // namespace forms
