#pragma once

#include "forms/FormDescription.h"
#include "forms/Object.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace forms {

using TDropFilesEvent = std::function<void(TObject* sender, const std::vector<std::string>& fileNames)>;

struct TNativeForm; // defined by each backend
struct TNativeFormDeleter {
    void operator()(TNativeForm* native) const;
};

// A top-level window built from a TFormDesc. The form owns its components.
class TForm : public TComponent {
public:
    TForm(TComponent* owner, const TFormDesc& desc);
    ~TForm() override;

    const TFormDesc& Desc() const { return desc_; }
    TNativeForm& Native() const { return *native_; }

    void Show();
    // Asks the window to close, as its close box does.
    void Close();
    // Runs OnCreate; the application calls it once the constructor is done.
    void DoCreate();

    TComponent* FindComponent(std::string_view name) const;
    // The component of that name and class; an Exception when there is none,
    // since a form class and its description must agree.
    template <class T>
    T* Component(std::string_view name) const
    {
        T* found = dynamic_cast<T*>(FindComponent(name));
        if (found == nullptr)
            throw Exception("Form description has no component " + std::string(name) + " of the expected class");
        return found;
    }

    // Binds a row's handler to this form.
    TNotifyEvent Bind(TFormHandler handler);

    // Set from the description when it allows drops.
    TDropFilesEvent OnDropFiles;
    // What a drop does, once the backend has found the window free to take
    // it: runs OnDropFiles; an exception escaping it is shown by the
    // application and goes no further.
    void DropFiles(const std::vector<std::string>& fileNames);

private:
    void CreateNative(); // backend: the bare window
    void FinishNative(); // backend: tab order and focus, once all controls exist
    void NameControls(); // backend: what screen readers call each control

    const TFormDesc& desc_;
    std::unique_ptr<TNativeForm, TNativeFormDeleter> native_;
    // Declared after the window so that the controls, each taking its native
    // peer with it, go first.
    std::vector<std::unique_ptr<TComponent>> components_;
};

} // namespace forms
