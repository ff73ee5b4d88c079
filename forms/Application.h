#pragma once

#include "forms/Object.h"
#include "forms/Property.h"
#include "forms/WinConstants.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace forms {

class TForm;

class TApplication : public TComponent {
    std::string GetTitle() const { return title_; }
    void SetTitle(const std::string& value)
    {
        title_ = value;
        ShowTitle();
    }

public:
    TApplication();
    ~TApplication() override;

    void Initialize();
    TProperty<TApplication, std::string, &TApplication::GetTitle, &TApplication::SetTitle> Title{this};

    // Creates a form of class F owned by the application; the first becomes the
    // main window. `ref` is set before OnCreate runs and stays empty when the
    // constructor throws.
    template <class F>
    void CreateForm(F*& ref)
    {
        ref = nullptr;
        auto form = std::make_unique<F>(this);
        ref = form.get();
        if (mainForm_ == nullptr)
            mainForm_ = form.get();
        forms_.push_back(std::move(form));
        ref->DoCreate();
    }
    TForm* MainForm() const { return mainForm_; }
    // Destroys the forms; the window system must still be up.
    void DestroyForms();

    // Shows the main window and dispatches messages until it is closed.
    void Run();
    // Dispatches every pending message, then returns without waiting.
    void ProcessMessages();
    // Lets only the system's own traffic through: a close or termination
    // request, the session's end, the desktop asking whether the window still
    // answers. No click, key or edit reaches a window. A run that must ignore
    // the user calls it between chunks, so that the system never takes the
    // program for hung and offers to kill it in the middle of a file.
    void ProcessSystemMessages();

    // While a run rewrites a file in place, the end of the session, shutdown
    // and sleep wait for it; `reason` is what the system tells the user. A
    // system that offers no such hold is no failure: the program goes on.
    // Releasing also hands the window whatever ProcessSystemMessages held
    // back, so that a close request made during the run is acted on before
    // the run's closing message, not lost behind it.
    void HoldSessionEnd(const std::string& reason);
    void ReleaseSessionEnd();
    // The system's message box, modal to the whole program. Returns the
    // pressed button's identifier, or 0 when the box could not be shown.
    int MessageBox(const char* text, const char* caption, unsigned flags);
    // action runs once, on this thread, as soon as the next box is on the
    // screen, while the user reads it; never when that box cannot be shown.
    void WhenNextBoxShows(std::function<void()> action) { boxShown_ = std::move(action); }
    void ShowException(const Exception* e);
    // Shows whatever a handler let escape; the program goes on.
    void HandleException();

    // The main window was closed: the message loop ends once the handler in
    // progress returns, and no box is shown meanwhile.
    void Terminate();
    bool Terminated() const { return terminated_; }

private:
    void QuitLoop();  // backend
    void ShowTitle(); // backend: the title names the program's taskbar entry

    std::string title_;
    bool terminated_ = false;
    std::function<void()> boxShown_;
    TForm* mainForm_ = nullptr;
    std::vector<std::unique_ptr<TForm>> forms_;
};

extern TApplication* Application;

// Holds the session's end from construction until Release or the end of the
// scope, whichever comes first: a run holds it while the file is open and
// lets go before its closing message, which may wait for the user for ever.
class TSessionEndHold {
public:
    explicit TSessionEndHold(const std::string& reason) { Application->HoldSessionEnd(reason); }
    ~TSessionEndHold() { Release(); }
    TSessionEndHold(const TSessionEndHold&) = delete;
    TSessionEndHold& operator=(const TSessionEndHold&) = delete;

    void Release()
    {
        if (held_)
            Application->ReleaseSessionEnd();
        held_ = false;
    }

private:
    bool held_ = true;
};

// The text the exception display shows: the message, with a full stop added
// when its last character sorts above '.'.
std::string ExceptionDisplayText(const std::string& message);

} // namespace forms
