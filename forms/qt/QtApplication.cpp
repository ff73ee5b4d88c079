#include "forms/Application.h"

#include "forms/Form.h"
#include "forms/qt/QtBackend.h"
#include "forms/qt/QtNative.h"

#include <QApplication>

#include <memory>

namespace forms {

namespace {
std::unique_ptr<QApplication> ownedApplication;
int noArgCount = 1;
char noArgName[] = "morvane";
char* noArgValues[] = {noArgName, nullptr};
} // namespace

void TApplication::Initialize()
{
    if (QCoreApplication::instance() == nullptr) {
        if (qt::ArgCount() > 0)
            ownedApplication = std::make_unique<QApplication>(qt::ArgCount(), qt::ArgValues());
        else
            ownedApplication = std::make_unique<QApplication>(noArgCount, noArgValues);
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

void TApplication::QuitLoop()
{
    if (QCoreApplication::instance() != nullptr)
        QCoreApplication::exit(0);
}

void qt::Shutdown()
{
    Application->DestroyForms();
    ownedApplication.reset();
}

} // namespace forms
