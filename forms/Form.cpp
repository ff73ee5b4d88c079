/*
 * Builds a window from its description and routes its events to the form's handlers. The
 * constructor makes the native window, then one component per row in row order, then lets the
 * backend finish. DoCreate runs the creation handler as a separate, later step.
 */
#include "forms/Form.h"

#include "forms/Application.h"
#include "forms/Button.h"
#include "forms/Edit.h"
#include "forms/Label.h"
#include "forms/OpenDialog.h"
#include "forms/Panel.h"
#include "forms/ProgressBar.h"

namespace forms {

namespace {

std::unique_ptr<TComponent> CreateComponent(TForm& form, const TComponentDesc& desc)
{
    switch (desc.Kind) {
    case TComponentKind::Label: return std::make_unique<TLabel>(form, desc);
    case TComponentKind::Button: return std::make_unique<TButton>(form, desc);
    case TComponentKind::ProgressBar: return std::make_unique<TProgressBar>(form, desc);
    case TComponentKind::Panel: return std::make_unique<TPanel>(form, desc);
    case TComponentKind::Edit: return std::make_unique<TEdit>(form, desc);
    case TComponentKind::OpenDialog: return std::make_unique<TOpenDialog>(form, desc);
    }
    // Reached only by a Kind outside the enumerators, since each of those returns above.
    throw Exception(std::string("Unknown component kind for ") + desc.Name);
}

} // namespace

TForm::TForm(TComponent* owner, const TFormDesc& desc)
    : TComponent(owner),
      desc_(desc)
{
    Name = desc.Name;
    if (desc.AllowDropFiles && desc.OnDropFiles) {
        OnDropFiles = [this, handler = desc.OnDropFiles](TObject* sender, const std::vector<std::string>& fileNames) {
            (this->*handler)(sender, fileNames);
        };
    }
    CreateNative();
    for (const TComponentDesc& row : desc.Components) {
        std::unique_ptr<TComponent> component = CreateComponent(*this, row);
        // Set after construction, so a component's constructor still sees an empty Name.
        component->Name = row.Name;
        // A row's OnClick takes effect only on buttons; other kinds ignore it.
        if (auto* button = dynamic_cast<TButton*>(component.get()); button && row.OnClick)
            button->OnClick = Bind(row.OnClick);
        components_.push_back(std::move(component));
    }
    FinishNative();
    NameControls();
}

TForm::~TForm() = default;

void TForm::DoCreate()
{
    // The handler may use members of the derived form class, which exist only once its constructor
    // has run.
    if (desc_.OnCreate)
        (this->*desc_.OnCreate)(this);
}

void TForm::DropFiles(const std::vector<std::string>& fileNames)
{
    if (!OnDropFiles)
        return;
    // Nothing may unwind through the native message loop.
    try {
        OnDropFiles(this, fileNames);
    } catch (...) {
        Application->HandleException();
    }
}

// The match is case-sensitive; of two equal names the earlier row wins.
TComponent* TForm::FindComponent(std::string_view name) const
{
    for (const auto& component : components_)
        if (component->Name == name)
            return component.get();
    return nullptr;
}

TNotifyEvent TForm::Bind(TFormHandler handler)
{
    // The closure holds a bare pointer to the form, so it must not outlive it.
    return [this, handler](TObject* sender) { (this->*handler)(sender); };
}

} // namespace forms
