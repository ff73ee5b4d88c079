// The taskbar button's progress, through the shell's ITaskbarList3.
#include "forms/TaskbarProgress.h"

#include "forms/Form.h"
#include "forms/win32/Win32Backend.h"
#include "forms/win32/Win32Native.h"

#include <shobjidl.h>

namespace forms {

namespace {

ITaskbarList3* replacedList = nullptr;

// Holds the shell's list for one run, in a COM apartment of the user
// interface thread that it opened itself, if the thread had none. What the
// shell answers is not looked at: a taskbar that shows no progress is no
// failure of the run.
class TaskbarListButton final : public TTaskbarButton {
public:
    TaskbarListButton(HWND hwnd, ITaskbarList3* list, bool apartmentOpened)
        : hwnd_(hwnd),
          list_(list),
          apartmentOpened_(apartmentOpened)
    {
    }
    ~TaskbarListButton() override
    {
        list_->Release();
        if (apartmentOpened_)
            CoUninitialize();
    }
    TaskbarListButton(const TaskbarListButton&) = delete;
    TaskbarListButton& operator=(const TaskbarListButton&) = delete;

    void ShowProgress(int position, int max) override
    {
        if (!normal_)
            list_->SetProgressState(hwnd_, TBPF_NORMAL);
        normal_ = true;
        list_->SetProgressValue(hwnd_, static_cast<ULONGLONG>(position), static_cast<ULONGLONG>(max));
    }

    void HideProgress() override
    {
        list_->SetProgressState(hwnd_, TBPF_NOPROGRESS);
        normal_ = false;
    }

private:
    HWND hwnd_;
    ITaskbarList3* list_;
    bool apartmentOpened_;
    bool normal_ = false;
};

} // namespace

void win32::ReplaceTaskbarList(ITaskbarList3* list)
{
    replacedList = list;
}

std::unique_ptr<TTaskbarButton> TaskbarButtonOf(TForm& form)
{
    // A tool window has no button of its own; the window that owns it
    // stands for the program in the taskbar. (GA_ROOTOWNER would stop at
    // the form: it follows GetParent, which names no owner of a window
    // without WS_POPUP.)
    HWND button = form.Native().hwnd;
    while (HWND owner = GetWindow(button, GW_OWNER))
        button = owner;
    // S_FALSE too means an apartment that must be closed again; a thread
    // already in the multithreaded one can still use the list.
    const bool apartmentOpened = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    ITaskbarList3* list = nullptr;
    if (replacedList != nullptr) {
        list = replacedList;
        list->AddRef();
    } else if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                                       reinterpret_cast<void**>(&list)))) {
        list = nullptr;
    }
    if (list != nullptr && FAILED(list->HrInit())) {
        list->Release();
        list = nullptr;
    }
    if (list == nullptr) {
        if (apartmentOpened)
            CoUninitialize();
        return nullptr;
    }
    return std::make_unique<TaskbarListButton>(button, list, apartmentOpened);
}

} // namespace forms
