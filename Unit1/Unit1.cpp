#include "Unit1/Unit1.h"

#include "cipher/NoteStore.h"
#include "cipher/PasswordRule.h"
#include "cipher/RunMessages.h"
#include "cipher/Wipe.h"
#include "forms/Dialogs.h"
#include "forms/System.h"

using namespace forms;
using cipher::WipeOnExit;

TForm1* Form1 = nullptr;

TForm1::TForm1(TComponent* Owner)
    : TForm(Owner, Form1Description),
      Button1(Component<TButton>("Button1")),
      Button2(Component<TButton>("Button2")),
      Button3(Component<TButton>("Button3")),
      ProgressBar1(Component<TProgressBar>("ProgressBar1")),
      OpenDialog1(Component<TOpenDialog>("OpenDialog1")),
      Label1(Component<TLabel>("Label1")),
      Label2(Component<TLabel>("Label2")),
      Label3(Component<TLabel>("Label3")),
      Label4(Component<TLabel>("Label4")),
      Button4(Component<TButton>("Button4")),
      Edit1(Component<TPanel>("Edit1")),
      Edit2(Component<TPanel>("Edit2")),
      Button5(Component<TButton>("Button5")),
      Button6(Component<TButton>("Button6")),
      Edit3(Component<TEdit>("Edit3")),
      Label5(Component<TLabel>("Label5"))
{
}

void TForm1::FormCreate(TObject* /*Sender*/)
{
    const std::string argument = ParamStr(1);
    if (argument.empty())
        return;
    SetTarget(argument);
}

// One file dropped on the window becomes the target as the command-line
// argument does. Several files or a folder name no one file to rewrite. A
// drop is another way to choose the target, so it counts only while the
// target's Load button does: a run under way keeps its file.
void TForm1::FormDropFiles(TObject* /*Sender*/, const std::vector<std::string>& FileNames)
{
    if (!Button1->Enabled || FileNames.size() != 1 || FileNames.front().empty() || DirectoryExists(FileNames.front()))
        return;
    SetTarget(FileNames.front());
}

// A cancelled dialog changes nothing: taking its leftover name would silently
// retarget the next command at the other button's file.
void TForm1::Button1Click(TObject* /*Sender*/)
{
    if (!OpenDialog1->Execute())
        return;
    SetTarget(OpenDialog1->FileName);
}

void TForm1::Button4Click(TObject* /*Sender*/)
{
    if (!OpenDialog1->Execute())
        return;
    KeyPath = OpenDialog1->FileName;
    KeyChosen = {true, cipher::IdentityOf(KeyPath)};
    Edit2->Caption = KeyPath;
}

void TForm1::Button2Click(TObject* /*Sender*/)
{
    if (SettleUnfinishedTransform(tkInvert) || !ConfirmProceed())
        return;
    const TRunLock lock(*this);
    TransformFile(tkInvert);
}

void TForm1::Button5Click(TObject* /*Sender*/)
{
    if (SettleUnfinishedTransform(tkCycle) || !ConfirmProceed())
        return;
    const TRunLock lock(*this);
    TransformFile(tkCycle);
}

void TForm1::Button6Click(TObject* /*Sender*/)
{
    // Judged first: the length of a password the code page cannot hold
    // would be that of its stand-in.
    if (!Edit3->TextInCodePage()) {
        ShowMessage(cipher::MsgPasswordNotInCodePage);
        return;
    }
    if (const char* refusal = cipher::PasswordRefusal(PasswordLength())) {
        ShowMessage(refusal);
        return;
    }
    if (SettleUnfinishedTransform(tkRc4) || !ConfirmProceed())
        return;
    const TRunLock lock(*this);
    TransformFile(tkRc4);
}

void TForm1::Button3Click(TObject* /*Sender*/)
{
    if (SettleUnfinishedXor() || !ConfirmProceed())
        return;
    const TRunLock lock(*this);
    XorWithKeyFile();
}

// The path as given, unchanged and untested; the panel shows it.
void TForm1::SetTarget(const std::string& path)
{
    TargetPath = path;
    TargetChosen = {true, cipher::IdentityOf(TargetPath)};
    Edit1->Caption = TargetPath;
}

// In bytes of the text as the box holds it; the copy taken to count them is
// wiped, as every copy of the password is.
std::size_t TForm1::PasswordLength()
{
    std::string password = Edit3->Text;
    const WipeOnExit wipe(password);
    return password.size();
}

bool TForm1::IsChosenFile(const TChosenFile& chosen, const std::optional<cipher::FileIdentity>& opened, bool key)
{
    if (!chosen.taken || (chosen.identity && opened && *chosen.identity == *opened))
        return true;
    ShowMessage(key ? cipher::MsgNotTheChosenKey : cipher::MsgNotTheChosenFile);
    return false;
}

TForm1::TRunLock::TRunLock(TForm1& form)
    : form_(form)
{
    form_.DisableControls();
}

TForm1::TRunLock::~TRunLock()
{
    form_.EnableControls();
}

// Only an explicit Yes starts a run; a box that could not be shown (0) is
// not consent. Where a run cut short could never be finished, the user
// hears so first, in a box of its own, and "Proceed?" stays as it is.
bool TForm1::ConfirmProceed()
{
    if (cipher::NoNoteKeptFor(TargetPath))
        ShowMessage(cipher::MsgNoNoteHere);
    const int answer = Application->MessageBox("Proceed?", "Tesmody", MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2);
    if (answer == IDNO)
        ShowMessage(cipher::MsgAborted);
    return answer == IDYES;
}

void TForm1::DisableControls()
{
    Button1->Enabled = false;
    Button4->Enabled = false;
    Button2->Enabled = false;
    Button3->Enabled = false;
    Button6->Enabled = false;
    Button5->Enabled = false;
    Edit3->Enabled = false;
}

void TForm1::EnableControls()
{
    Button1->Enabled = true;
    Button4->Enabled = true;
    Button2->Enabled = true;
    Button3->Enabled = true;
    Button6->Enabled = true;
    Button5->Enabled = true;
    Edit3->Enabled = true;
}
