// During XOR the window hears the system but not the user. Input and close
// requests are fed in the way the platform delivers them, through Qt's
// window-system queue, so that what the run lets through decides what
// arrives. The close test leaves the application terminated.
#include "WindowFixture.h"

#include "forms/qt/QtNative.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <qpa/qwindowsysteminterface.h>

using namespace test;

namespace {

using Async = QWindowSystemInterface::AsynchronousDelivery;

QWindow* WindowOf(const TForm1& form)
{
    return form.Native().widget->windowHandle();
}

// Counts the mouse and key events that reach the main window or any of its
// controls.
class InputCounter : public QObject {
public:
    explicit InputCounter(QWidget* window)
        : window_(window)
    {
        qApp->installEventFilter(this);
    }
    ~InputCounter() override { qApp->removeEventFilter(this); }

    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            if (auto* widget = qobject_cast<QWidget*>(watched); widget && widget->window() == window_)
                ++count;
            break;
        default: break;
        }
        return false;
    }

private:
    QPointer<QWidget> window_;
};

struct Files {
    std::string target, key;
    Bytes original, keyBytes;
};

Files XorFiles(TempDir& dir, TForm1& form)
{
    // Enough chunks for the test to step in while the run is under way.
    constexpr std::size_t size = 48 * 65536 + 5;
    Files f{dir("target.bin"), dir("key.bin"), Pattern(size, 21), Pattern(size, 22)};
    WriteFile(f.target, f.original);
    WriteFile(f.key, f.keyBytes);
    form.TargetPath = f.target;
    form.KeyPath = f.key;
    return f;
}

bool MidRun(const TForm1& form)
{
    const std::string done = form.Label1->Caption;
    return done != "0" && done != std::string(form.Label2->Caption);
}

} // namespace

TEST_F(WindowTest, XorLetsTheSystemThroughButNoClickOrKey)
{
    // Beside the window, a run of a few MiB is over before a timer ticks.
    const WalkOnTheWindowsThread everyChunk;
    const Files f = XorFiles(dir, *form);
    QWidget* window = form->Native().widget;
    QWidget* load = form->Button1->Native().widget;
    QWidget* password = form->Edit3->Native().widget;
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, ActivationDeadlineMs));
    password->setFocus();

    InputCounter input(window);
    int ticksDuringRun = 0;
    int inputDuringRun = -1;
    // A timer is system traffic: it fires while the run goes on. On its
    // first tick it clicks Load and types into the password box; on a later
    // one it takes stock of what reached the window.
    Ticker user([&] {
        if (!MidRun(*form))
            return false;
        if (++ticksDuringRun == 1) {
            const QPointF at = load->mapTo(window, QPointF(load->rect().center()));
            const QPointF global = window->mapToGlobal(at);
            QWindowSystemInterface::handleMouseEvent<Async>(WindowOf(*form), at, global, Qt::LeftButton, Qt::LeftButton,
                                                            QEvent::MouseButtonPress);
            QWindowSystemInterface::handleMouseEvent<Async>(WindowOf(*form), at, global, Qt::NoButton, Qt::LeftButton,
                                                            QEvent::MouseButtonRelease);
            for (const auto& [code, text] : {std::pair{Qt::Key_A, "a"}, std::pair{Qt::Key_B, "b"}}) {
                for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease})
                    QWindowSystemInterface::handleKeyEvent<Async>(WindowOf(*form), type, code, Qt::NoModifier,
                                                                  QString::fromLatin1(text));
            }
            return false;
        }
        if (ticksDuringRun < 4)
            return false;
        inputDuringRun = input.count;
        return true;
    });

    // Held-back input must not act afterwards either: no file dialog, no
    // text in the password box. The answerer fails on any box not expected.
    RunToCompletion(form->Button3, std::int64_t(f.original.size()));
    ASSERT_GE(ticksDuringRun, 4) << "the run let no system traffic through";
    EXPECT_EQ(inputDuringRun, 0) << "clicks or keys reached the window during the run";
    EXPECT_EQ(ReadFile(f.target), RefXor(f.original, f.keyBytes));
    QCoreApplication::processEvents();
    EXPECT_EQ(static_cast<QLineEdit*>(password)->text().toStdString(), "");
    EXPECT_TRUE(answerer.AllAnswered());
}

TEST_F(WindowTest, ACloseRequestDuringXorEndsTheProgramOnceTheWholeFileIsDone)
{
    const WalkOnTheWindowsThread everyChunk;
    const Files f = XorFiles(dir, *form);
    bool requested = false;
    Ticker closer([&] {
        if (!MidRun(*form))
            return false;
        QWindowSystemInterface::handleCloseEvent<Async>(WindowOf(*form));
        requested = true;
        return true;
    });

    Confirm(Press::Yes);
    // No "Cipher completed": the closing message is taken down at once, and
    // the answerer fails on any box it does not expect.
    form->Button3->Click();
    ASSERT_TRUE(requested) << "the run let no system traffic through";
    EXPECT_TRUE(forms::Application->Terminated()) << "the close request was lost";
    EXPECT_EQ(ReadFile(f.target), RefXor(f.original, f.keyBytes));
    EXPECT_EQ(ReadDisplay(), (Progress{"0", "0", 0, std::int64_t(f.original.size()), 0}));
    EXPECT_EQ(LockState(), "all enabled");
    EXPECT_TRUE(answerer.AllAnswered());
}
