#include "forms/Application.h"

#include "forms/Form.h"
#include "forms/qt/QtBackend.h"
#include "forms/qt/QtNative.h"

#include <QApplication>

#include <memory>

namespace forms {

namespace {
std::unique_ptr<QApplication> ownedApplication;
// Qt keeps a reference to the count; it gets one of its own, so that the
// command line the layer answers from stays as the process received it.
int qtArgCount = 0;
char programName[] = "morvane";
char* noArgValues[] = {programName, nullptr};
} // namespace

void TApplication::Initialize()
{
    if (QCoreApplication::instance() == nullptr) {
        qtArgCount = qt::ArgCount() > 0 ? qt::ArgCount() : 1;
        ownedApplication =
            std::make_unique<QApplication>(qtArgCount, qt::ArgCount() > 0 ? qt::ArgValues() : noArgValues);
    }
    // The program ends when its main window is closed, not when the last box
    // disappears.
    QGuiApplication::setQuitOnLastWindowClosed(false);
}

void TApplication::Run()
{
    if (mainForm_ == nullptr || terminated_)
        return;
    mainForm_->Show();
    QApplication::exec();
}

void TApplication::ProcessMessages()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void TApplication::ProcessSystemMessages()
{
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TApplication::HoldSessionEnd(const std::string& /*reason*/)
{
}

void TApplication::ReleaseSessionEnd()
{
}

void TApplication::QuitLoop()
{
    if (QCoreApplication::instance() != nullptr)
        QCoreApplication::exit(0);
}

void TApplication::ShowTitle()
{
    // On Linux desktops the main window is its own taskbar entry, named by
    // its caption.
}

void qt::Shutdown()
{
    Application->DestroyForms();
    ownedApplication.reset();
}

} // namespace forms
