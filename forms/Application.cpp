/*
 * Keeps the one application object behind a global pointer, empties its form list from the back,
 * and turns the exception in flight into a ShowException call.
 */
#include "forms/Application.h"

#include "forms/Dialogs.h"
#include "forms/Form.h"

#include <exception>

namespace forms {

namespace {
TApplication theApplication;
}

TApplication* Application = &theApplication;

TApplication::TApplication()
    : TComponent(nullptr)
{
}

TApplication::~TApplication() = default;

void TApplication::DestroyForms()
{
    mainForm_ = nullptr;
    while (!forms_.empty())
        forms_.pop_back();
}

// Call only inside a catch block: with no exception in flight, the bare throw ends the program.
void TApplication::HandleException()
{
    try {
        throw;
    } catch (const Exception& e) {
        ShowException(&e);
    } catch (const std::exception& e) {
        const Exception wrapped(e.what());
        ShowException(&wrapped);
    } catch (...) {
        const Exception wrapped("");
        ShowException(&wrapped);
    }
}

void TApplication::Terminate()
{
    terminated_ = true;
    QuitLoop();
}

void ShowMessage(const std::string& text)
{
    Application->MessageBox(text.c_str(), Application->Title().c_str(), MB_OK);
}

std::string ExceptionDisplayText(const std::string& message)
{
    // Compared unsigned, so UTF-8 bytes rank above '.': "Done" gains a full stop, "Done!" does
    // not, as '!' sorts lower.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > static_cast<unsigned char>('.'))
        return message + ".";
    return message;
}

} // namespace forms
