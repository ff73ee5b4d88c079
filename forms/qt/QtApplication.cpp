#include "forms/Application.h"

#include "forms/Form.h"
#include "forms/qt/QtBackend.h"
#include "forms/qt/QtNative.h"
#ifdef MORVANE_WAYLAND_FRAME
#include "forms/qt/QtWaylandDecoration.h"
#endif

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QSettings>
#include <QSocketNotifier>

#include <xcb/xcb.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace forms {

namespace {

// Deleted only by qt::Shutdown. Qt ends the process with exit() when it
// loses the display, possibly from inside a run; a static owner would then
// destroy the application under the running handler.
QApplication* qtApplication = nullptr;

// Qt takes its own options (-style, -reverse, -platform, ...) out of the
// argument list it is given. It gets only the program's name, so that every
// argument stays the user's: a file named "-reverse" is a file.
std::string qtProgramName;
char* qtArgValues[] = {nullptr, nullptr};
int qtArgCount = 1;

// Termination signals reach the event loop through this pipe; the handler
// itself only writes one byte.
int signalPipe[2] = {-1, -1};

// The logind inhibitor held while a run rewrites a file.
std::optional<QDBusUnixFileDescriptor> sessionHold;
bool runInProgress = false;
// The run noticed the lost display between two chunks and goes on to the
// end of its file without handling events.
bool finishingWithoutDisplay = false;

void OnTerminationSignal(int /*signal*/)
{
    const int savedErrno = errno;
    const char byte = 0;
    // A full pipe already holds a request; nothing is lost.
    [[maybe_unused]] const ssize_t written = write(signalPipe[1], &byte, 1);
    errno = savedErrno;
}

// SIGTERM (logout, shutdown, kill), SIGHUP (the terminal went away) and
// SIGINT (Ctrl+C) are the system asking the program to close: they are
// treated as the close box is, so a run is never cut off in mid-file.
void WatchTerminationSignals()
{
    if (signalPipe[0] >= 0)
        return;
    // A write to a connection whose other end is gone, the display's when
    // the X server dies, must fail and be seen as a lost display, not end
    // the program with SIGPIPE in the middle of a run. The program starts
    // no other programs that would inherit this.
    std::signal(SIGPIPE, SIG_IGN);
    if (pipe2(signalPipe, O_NONBLOCK | O_CLOEXEC) != 0)
        return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, qtApplication);
    QObject::connect(notifier, &QSocketNotifier::activated, [] {
        char drain[64];
        while (read(signalPipe[0], drain, sizeof drain) > 0) {
        }
        Application->Terminate();
    });
    struct sigaction action = {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    // A run's reads and writes must not fail with EINTR.
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGHUP, SIGINT})
        sigaction(signal, &action, nullptr);
}

xcb_connection_t* XcbConnection()
{
    if (qtApplication == nullptr)
        return nullptr;
    const auto* x11 = qtApplication->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->connection() : nullptr;
}

// Qt finds out about a broken X connection the next time it handles events,
// and then calls exit(). Asked first, the program can treat the loss as a
// termination request instead and let the run finish its file.
bool DisplayLost()
{
    xcb_connection_t* connection = XcbConnection();
    if (connection == nullptr)
        return false;
    if (xcb_connection_has_error(connection) != 0)
        return true;
    // The server's end may be gone before Qt's reader thread has seen it.
    pollfd socket{xcb_get_file_descriptor(connection), POLLRDHUP, 0};
    return poll(&socket, 1, 0) > 0 && (socket.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

// Where Qt notices the broken display itself, in the middle of handling
// events, it warns and then calls exit(). Its exit handlers and static
// destructors would then tear the application down under the handler still
// on the stack, and the D-Bus thread's teardown can wait for good. The
// warning comes first: with the display gone, the process ends there and
// then. The chunk just written is already on disk.
QtMessageHandler earlierMessageHandler = nullptr;

void EndWhenTheDisplayIsLost(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (earlierMessageHandler != nullptr)
        earlierMessageHandler(type, context, message);
    else
        qt_message_output(type, context, message);
    if (!finishingWithoutDisplay && DisplayLost()) {
        std::fflush(nullptr);
        _exit(1);
    }
}

// Any other exit() while the application stands ends the same way.
void EndWithoutTearingDown(int status, void* /*unused*/)
{
    if (qtApplication == nullptr)
        return;
    std::fflush(nullptr);
    _exit(status);
}

// The program keeps no settings, yet Qt's file dialog saves its history and
// last folder through QSettings, and reads them back. Every QSettings path is
// pointed below /dev/null, where no folder can exist: reading finds nothing,
// and writing fails before any folder, lock or file is made.
void KeepNoSettings()
{
    const QString nowhere = QStringLiteral("/dev/null");
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        for (const QSettings::Scope scope : {QSettings::UserScope, QSettings::SystemScope})
            QSettings::setPath(format, scope, nowhere);
}

} // namespace

void TApplication::Initialize()
{
    if (QCoreApplication::instance() == nullptr) {
        KeepNoSettings();
        qtProgramName = qt::ArgCount() > 0 && qt::ArgValues()[0] != nullptr ? qt::ArgValues()[0] : "morvane";
        qtArgValues[0] = qtProgramName.data();
        qtArgCount = 1;
#ifdef MORVANE_WAYLAND_FRAME
        qt::ChooseWaylandFrame();
#endif
        qtApplication = new QApplication(qtArgCount, qtArgValues);
        // The desktop finds the installed desktop entry by this name: on
        // Wayland it gives the window its icon and groups it under the
        // program's launcher.
        QGuiApplication::setDesktopFileName(QStringLiteral(MORVANE_APP_ID));
        on_exit(EndWithoutTearingDown, nullptr);
        earlierMessageHandler = qInstallMessageHandler(EndWhenTheDisplayIsLost);
        WatchTerminationSignals();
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

namespace {
// A lost display ends the program as a termination request does: the run
// finishes its file, handling no more events.
bool StopForLostDisplay()
{
    if (!finishingWithoutDisplay && DisplayLost()) {
        finishingWithoutDisplay = true;
        Application->Terminate();
    }
    return finishingWithoutDisplay;
}
} // namespace

void TApplication::ProcessMessages()
{
    if (!StopForLostDisplay())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void TApplication::ProcessSystemMessages()
{
    if (!StopForLostDisplay())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// logind's "block" inhibitor: shutdown and sleep wait while its descriptor
// is open. Asked with a short timeout, since the run waits for the answer;
// no system bus, no logind or a refusal all leave the run to go on unguarded.
void TApplication::HoldSessionEnd(const std::string& reason)
{
    ReleaseSessionEnd();
    runInProgress = true;
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    call << QStringLiteral("shutdown:sleep") << QStringLiteral("Morvane") << qt::FromBytes(reason)
         << QStringLiteral("block");
    constexpr int TimeoutMs = 500;
    const QDBusMessage reply = bus.call(call, QDBus::Block, TimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return;
    const auto descriptor = qvariant_cast<QDBusUnixFileDescriptor>(reply.arguments().front());
    if (descriptor.isValid())
        sessionHold = descriptor;
}

void TApplication::ReleaseSessionEnd()
{
    const bool wasRunning = runInProgress;
    runInProgress = false;
    // The last copy of the descriptor closes it, which ends the inhibitor.
    sessionHold.reset();
    // Qt counts a close request as user input, so a run that lets only the
    // system through leaves it queued, and the run's closing box would then
    // block the window and drop it. The queue is emptied onto the window
    // first: the close request ends the program as it would have during the
    // run, and clicks and keys meet the still disabled controls instead of
    // answering the box unseen. Qt's dispatcher looks at that queue again
    // only after a wake-up, having passed over what it held back.
    if (wasRunning && !terminated_ && !StopForLostDisplay() && QCoreApplication::instance() != nullptr) {
        if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
            dispatcher->wakeUp();
        constexpr int MostMs = 100;
        QCoreApplication::processEvents(QEventLoop::AllEvents, MostMs);
    }
    finishingWithoutDisplay = false;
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
    Application->ReleaseSessionEnd();
    Application->DestroyForms();
    // Reset only once it is gone: an exit() from Qt's own teardown on a
    // broken display still ends the process on the spot.
    delete qtApplication;
    qtApplication = nullptr;
}

} // namespace forms
