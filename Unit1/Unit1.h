// The main window: its components, the two paths it holds, the command
// handlers and the runs they start.
#pragma once

#include "cipher/ChunkRules.h"
#include "cipher/NoteCheck.h"
#include "cipher/SameFile.h"
#include "forms/Application.h"
#include "forms/Button.h"
#include "forms/Edit.h"
#include "forms/Form.h"
#include "forms/Label.h"
#include "forms/OpenDialog.h"
#include "forms/Panel.h"
#include "forms/ProgressBar.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class TForm1 : public forms::TForm {
public:
    forms::TButton* Button1;
    forms::TButton* Button2;
    forms::TButton* Button3;
    forms::TProgressBar* ProgressBar1;
    forms::TOpenDialog* OpenDialog1;
    forms::TLabel* Label1;
    forms::TLabel* Label2;
    forms::TLabel* Label3;
    forms::TLabel* Label4;
    forms::TButton* Button4;
    forms::TPanel* Edit1;
    forms::TPanel* Edit2;
    forms::TButton* Button5;
    forms::TButton* Button6;
    forms::TEdit* Edit3;
    forms::TLabel* Label5;

    // Bytes as the dialog or the command line gave them; empty until set.
    std::string TargetPath;
    std::string KeyPath;
    // What each path led to when it was chosen. A run opens the path only
    // after "Proceed?", and refuses it if it now leads to another file:
    // replaced, renamed over, or turned into a link by someone else.
    struct TChosenFile {
        bool taken = false;
        std::optional<cipher::FileIdentity> identity;
    };
    TChosenFile TargetChosen;
    TChosenFile KeyChosen;

    void Button1Click(forms::TObject* Sender);
    void Button4Click(forms::TObject* Sender);
    void Button3Click(forms::TObject* Sender);
    void Button2Click(forms::TObject* Sender);
    void Button5Click(forms::TObject* Sender);
    void FormCreate(forms::TObject* Sender);
    void Button6Click(forms::TObject* Sender);
    void FormDropFiles(forms::TObject* Sender, const std::vector<std::string>& FileNames);

private:
    // The controls a run command locks once the user has said Yes, unlocked
    // again on every way out of the handler, an exception included, so the
    // window never stays locked after a run.
    class TRunLock {
    public:
        explicit TRunLock(TForm1& form);
        ~TRunLock();
        TRunLock(const TRunLock&) = delete;
        TRunLock& operator=(const TRunLock&) = delete;

    private:
        TForm1& form_;
    };

    void SetTarget(const std::string& path);
    // False, with the message said, when opened is not the file chosen.
    bool IsChosenFile(const TChosenFile& chosen, const std::optional<cipher::FileIdentity>& opened, bool key);
    std::size_t PasswordLength();
    void TransformFile(TransformKind kind);
    void XorWithKeyFile();
    bool ConfirmProceed();
    // A target that carries the note of a run cut short is finished, refused
    // or left alone here instead of being run afresh: true when it had one.
    bool SettleUnfinishedTransform(TransformKind kind);
    void DropCompletedNote(bool dropped, cipher::NoteCommand command);
    bool SettleUnfinishedXor();
    bool ConfirmFinish(cipher::NoteCommand command, std::int64_t at, std::int64_t total);
    // dropNote: removes the note through the run that holds the file.
    bool MayFinish(const cipher::NoteCheck& check, cipher::NoteCommand command, const std::function<bool()>& dropNote);
    void RefuseOtherCommand(const cipher::PendingNote& pending, const cipher::NoteCheck& described, std::int64_t total,
                            const std::function<bool()>& dropNote);
    void OfferToForget(const char* why, const std::function<bool()>& dropNote);
    void DisableControls();
    void EnableControls();

public:
    explicit TForm1(forms::TComponent* Owner);
};

extern TForm1* Form1;

// The window as data: every control's class, place, size, caption, tab order
// and event.
extern const forms::TFormDesc Form1Description;
