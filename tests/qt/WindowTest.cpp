// The window as it starts: its controls against the form table, the command
// line, the boxes' looks and the keyboard.
#include "WindowFixture.h"

#include "forms/Dialogs.h"
#include "forms/qt/QtNative.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <map>

using namespace test;
using forms::TComponentKind;

namespace {

// The cast is unchecked, so only pass components that are controls. The open dialog is a component
// without a widget; the table test sorts it out with a dynamic_cast before it gets here.
QWidget* WidgetOf(forms::TComponent* component)
{
    return static_cast<forms::TControl*>(component)->Native().widget;
}

QWidget* Window(const TForm1& form)
{
    return form.Native().widget;
}

} // namespace

// Each panel shows a prompt as its caption while the path behind it is empty, so an unset path
// shows in TargetPath and KeyPath, not in the captions. The 100 is the value before a run; the XOR
// tests expect the file's size in its place afterwards.
TEST_F(WindowTest, StartsEmptyAndReady)
{
    EXPECT_EQ(std::string(form->Edit1->Caption), "Target file path");
    EXPECT_EQ(std::string(form->Edit2->Caption), "Key file path");
    EXPECT_EQ(std::string(form->Edit3->Text), "");
    EXPECT_EQ(form->TargetPath, "");
    EXPECT_EQ(form->KeyPath, "");
    EXPECT_EQ(ReadDisplay(), (Progress{"0", "0", 0, 100, 0}));
    EXPECT_EQ(LockState(), "all enabled");
}

// Walks the form table row by row, finds the live component by name and compares its place and
// size with the row. The window's own properties are compared with literals instead.
TEST_F(WindowTest, WindowAndControlsStandWhereTheTableSays)
{
    QWidget* window = Window(*form);
    EXPECT_EQ(window->windowTitle().toStdString(), "Morvane");
    EXPECT_EQ(window->size(), QSize(343, 223));
    // Equal minimum and maximum sizes are what fix a window's size in Qt, so comparing the two is
    // enough, whatever the size is.
    EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "the window must not be resizable";
    EXPECT_EQ(window->pos(), QPoint(419, 205));
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(window->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(window->windowIcon().isNull());
    EXPECT_TRUE(window->windowIcon().availableSizes().contains(QSize(32, 32)));

    int controls = 0;
    for (const forms::TComponentDesc& row : Form1Description.Components) {
        SCOPED_TRACE(row.Name);
        forms::TComponent* component = form->FindComponent(row.Name);
        ASSERT_NE(component, nullptr);
        // Null when the component is not a control. That is the right result for the dialog row
        // and a failure for the others, so the pointer is judged per kind below.
        auto* control = dynamic_cast<forms::TControl*>(component);
        if (row.Kind == TComponentKind::OpenDialog) {
            EXPECT_EQ(control, nullptr) << "the dialog has no place on the window";
            continue;
        }
        ASSERT_NE(control, nullptr);
        // Counted after the dialog row has been skipped, so the total covers only rows that must
        // have a widget.
        ++controls;
        const forms::TRect at = control->BoundsRect();
        EXPECT_EQ(at.Left, row.Left);
        EXPECT_EQ(at.Top, row.Top);
        if (row.Kind == TComponentKind::Label) {
            // Labels size themselves to their text in whatever font is here.
            EXPECT_GE(at.Height, row.Height);
            // The width must match the hint exactly, while the height may exceed the table's,
            // because a larger font needs a taller line.
            EXPECT_EQ(at.Width, WidgetOf(control)->sizeHint().width());
        } else {
            EXPECT_EQ(at.Width, row.Width);
            EXPECT_EQ(at.Height, row.Height);
        }
    }
    EXPECT_EQ(controls, 15);
    // Only direct children count, since Qt may put helper widgets inside a control. With the 15
    // rows found above, an extra widget laid on the window would make this 16.
    EXPECT_EQ(window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size(), 15) << "no control of our own";

    // Keyed by name because two buttons share the caption "Load"; keyed by caption, one would hide
    // the other.
    std::map<std::string, std::string> captions;
    for (forms::TButton* b : {form->Button1, form->Button2, form->Button3, form->Button4, form->Button5, form->Button6})
        captions[b->Name] = b->Caption;
    EXPECT_EQ(captions, (std::map<std::string, std::string>{{"Button1", "Load"},
                                                            {"Button2", "Invert"},
                                                            {"Button3", "XOR"},
                                                            {"Button4", "Load"},
                                                            {"Button5", "Cycle"},
                                                            {"Button6", "RC4"}}));
    EXPECT_EQ(static_cast<QLineEdit*>(WidgetOf(form->Edit3))->echoMode(), QLineEdit::Password);
    for (auto* button : window->findChildren<QPushButton*>())
        EXPECT_FALSE(button->isDefault()) << "no button is the window's default";
}

// Swaps the six click handlers for recorders, so a key press leaves only a name in the list and
// starts no cipher or file dialog. Each button is then tried with each of the three keys.
TEST_F(WindowTest, EnterPressesTheFocusedButtonAndNoOther)
{
    QWidget* window = Window(*form);
    QApplication::setActiveWindow(window);
    // QApplication::focusWidget() reports a widget only in the active window, so the focus checks
    // below mean nothing until activation has arrived.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, ActivationDeadlineMs));
    std::vector<std::string> pressed;
    const std::vector<forms::TButton*> buttons{form->Button1, form->Button2, form->Button3,
                                               form->Button4, form->Button5, form->Button6};
    for (forms::TButton* b : buttons)
        b->OnClick = [&pressed, b](forms::TObject*) { pressed.push_back(b->Name); };

    // Return is the main keyboard's key, Enter the keypad's.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
        for (forms::TButton* b : buttons) {
            SCOPED_TRACE(b->Name + " key " + std::to_string(key));
            WidgetOf(b)->setFocus();
            ASSERT_EQ(QApplication::focusWidget(), WidgetOf(b));
            // Emptied before each key, so the comparison demands exactly one press, from this
            // button. A second press, or one from another button, makes the lists differ.
            pressed.clear();
            QTest::keyClick(QApplication::focusWidget(), key);
            EXPECT_EQ(pressed, std::vector<std::string>{b->Name});
        }
    }
    // Had any button become the default, Enter in the password box would
    // press it.
    WidgetOf(form->Edit3)->setFocus();
    pressed.clear();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(pressed, std::vector<std::string>{});
    for (auto* button : window->findChildren<QPushButton*>())
        EXPECT_FALSE(button->isDefault()) << button->objectName().toStdString();
}

// Follows the focus by object name, which must therefore equal the component's name in the form
// table.
TEST_F(WindowTest, TabVisitsTheButtonsThenThePasswordBox)
{
    QWidget* window = Window(*form);
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, ActivationDeadlineMs));
    std::vector<std::string> visited;
    // There are seven stops, and the eighth round shows that the order wraps: k = 0 records
    // Button1, k = 6 Edit3, and k = 7 Button1 again.
    for (int k = 0; k < 8; ++k) {
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        // Recorded before Tab is sent, so the first entry is the control that has the focus when
        // the window opens.
        visited.push_back(focused->objectName().toStdString());
        QTest::keyClick(focused, Qt::Key_Tab);
    }
    EXPECT_EQ(visited, (std::vector<std::string>{"Button1", "Button2", "Button3", "Button4", "Button5", "Button6",
                                                 "Edit3", "Button1"}));
}

// The arguments leave out the program's name: the first entry is the one expected as the target.
// The panel text equals the target except when that is empty, when the prompt stays.
struct CommandLineCase {
    std::vector<std::string> arguments;
    std::string target;
    std::string panel;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as the
// struct.
void PrintTo(const CommandLineCase& c, std::ostream* os)
{
    *os << c.arguments.size() << " argument(s)";
}

// WindowTest already brings in ::testing::Test, so the parameter comes through WithParamInterface;
// TestWithParam would add a second Test base.
class CommandLineTest : public WindowTest, public ::testing::WithParamInterface<CommandLineCase> {};

TEST_P(CommandLineTest, TheFirstArgumentBecomesTheTarget)
{
    const CommandLineCase& c = GetParam();
    // Set before the form is built and DoCreate runs, so that the new form starts up with these
    // arguments.
    SetCommandLine(c.arguments);
    form = std::make_unique<TForm1>(forms::Application);
    form->DoCreate();
    EXPECT_EQ(form->TargetPath, c.target);
    EXPECT_EQ(std::string(form->Edit1->Caption), c.panel);
    EXPECT_EQ(form->KeyPath, "");
    EXPECT_EQ(form->OpenDialog1->FileName, "") << "the argument does not reach the dialog";
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLineTest,
    ::testing::Values(CommandLineCase{{}, "", "Target file path"}, CommandLineCase{{""}, "", "Target file path"},
                      CommandLineCase{{"relative/file.bin"}, "relative/file.bin", "relative/file.bin"},
                      CommandLineCase{
                          {"/tmp/with blanks/file.bin"}, "/tmp/with blanks/file.bin", "/tmp/with blanks/file.bin"},
                      CommandLineCase{{"first.bin", "second.bin"}, "first.bin", "first.bin"}));

TEST_F(WindowTest, MessagesAreCaptionedPlainBoxesWithOneOk)
{
    // With the window active, Qt on its own would centre the box on it.
    QApplication::setActiveWindow(Window(*form));
    ASSERT_TRUE(QTest::qWaitForWindowActive(Window(*form), ActivationDeadlineMs));
    // Expected before the call, because the box is checked and answered while ShowMessage is still
    // running.
    answerer.Expect("Morvane", "Cipher completed", Press::Ok, [](QWidget* w) {
        auto* box = static_cast<QMessageBox*>(w);
        EXPECT_EQ(box->icon(), QMessageBox::NoIcon);
        EXPECT_EQ(box->buttons().size(), 1);
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        const QPoint centre = box->frameGeometry().center();
        const QPoint screen = QGuiApplication::primaryScreen()->availableGeometry().center();
        // The sum of both offsets may be 4 pixels, which leaves room for rounding and the frame: 2
        // across and 2 down passes, 3 and 2 does not.
        EXPECT_LE((centre - screen).manhattanLength(), 4) << "the box is centred on the screen";
    });
    forms::ShowMessage("Cipher completed");
    EXPECT_TRUE(answerer.AllAnswered());

    // The sole button also answers to Esc, unlike the Yes/No question tested below.
    answerer.Expect("Morvane", "Aborted", Press::Escape);
    forms::ShowMessage("Aborted");
    EXPECT_TRUE(answerer.AllAnswered());
}

// Qt sizes a box by its text and buttons; a window manager then needs room
// beside the caption for the window menu's icon and three buttons, each about
// one and a half title lines square, and about two lines of frame and padding.
// Without it openbox wrote "M... ne" over "Cipher completed" and nothing at
// all over "Aborted".
TEST_F(WindowTest, EveryBoxIsWideEnoughForItsCaption)
{
    struct Row {
        std::string caption, text;
        unsigned flags;
    };
    // The longest text a box shows, which wraps and must stay whole.
    const std::string longText = "Unable to carry out XOR cipher. Key file and target file are the same file.";
    for (const Row& row : {Row{"Morvane", "Aborted", forms::MB_OK}, Row{"Morvane", Completed, forms::MB_OK},
                           Row{"Tesmody", "Proceed?", forms::MB_YESNO | forms::MB_ICONWARNING | forms::MB_DEFBUTTON2},
                           Row{"Morvane", longText, forms::MB_OK}, Row{"Morvane", "", forms::MB_OK}}) {
        // Any flags other than plain MB_OK mean the Yes/No row here, which is answered with No.
        answerer.Expect(row.caption, row.text, row.flags == forms::MB_OK ? Press::Ok : Press::No, [&](QWidget* w) {
            QFont titleFont = QFontDatabase::systemFont(QFontDatabase::TitleFont);
            titleFont.setBold(true);
            const QFontMetrics title(titleFont);
            // The 8 adds up the parts named above: an icon and three buttons at one and a half
            // lines each make 6, and frame and padding 2. With a 20-pixel title line that is 160
            // pixels beside the caption.
            const int needed = title.horizontalAdvance(QString::fromStdString(row.caption)) + 8 * title.height();
            EXPECT_GE(w->width(), needed) << "\"" << row.text << "\" leaves no room for its caption";
            // Qt's own object name for the label that holds a message box's text. The check below
            // stops the row if no such label is found.
            const auto* label = w->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
            ASSERT_NE(label, nullptr);
            // A wrapped label's height depends on its width, so it is asked for at the width it
            // really has; sizeHint() assumes a width of its own.
            const int textHeight =
                label->wordWrap() ? label->heightForWidth(label->width()) : label->sizeHint().height();
            EXPECT_TRUE(label->width() >= label->minimumSizeHint().width() && label->height() >= textHeight)
                << "the text of \"" << row.text << "\" is cut";
        });
        forms::Application->MessageBox(row.text.c_str(), row.caption.c_str(), row.flags);
        EXPECT_TRUE(answerer.AllAnswered()) << row.text;
    }
}

TEST_F(WindowTest, TheConfirmationWantsYesOrNoAndDefaultsToNo)
{
    // The callback tries both ways of dodging the question first, and the box must survive them to
    // be answered with No. Left to itself, QMessageBox takes a lone No button as its escape
    // button, so Esc and the close box would both count as No.
    answerer.Expect("Tesmody", "Proceed?", Press::No, [](QWidget* w) {
        auto* box = static_cast<QMessageBox*>(w);
        EXPECT_EQ(box->icon(), QMessageBox::Warning);
        EXPECT_EQ(box->buttons().size(), 2);
        ASSERT_NE(box->button(QMessageBox::No), nullptr);
        EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
        QTest::keyClick(box, Qt::Key_Escape);
        EXPECT_TRUE(box->isVisible()) << "Esc must not answer the question";
        box->close();
        EXPECT_TRUE(box->isVisible()) << "the close box must not answer the question";
    });
    // Queued before the click, since both boxes appear within the one Click(): the question, then
    // the notice that No brings.
    answerer.Expect("Morvane", "Aborted", Press::Ok);
    form->Button2->Click();
    EXPECT_TRUE(answerer.AllAnswered());
}

TEST_F(WindowTest, AnExceptionEscapingAHandlerIsShownAndTheProgramGoesOn)
{
    struct Row {
        std::string message, shown;
    };
    // The rows pin down when a full stop is added: after a final letter, but not after a full
    // stop, bracket or comma, nor to an empty message. "a-b" shows that punctuation inside the
    // text does not count.
    for (const Row& row : {Row{"Disk gone", "Disk gone."}, Row{"Done.", "Done."}, Row{"(fail)", "(fail)"},
                           Row{"a-b", "a-b."}, Row{"", ""}, Row{"x,", "x,"}}) {
        // The handler refers to the current row and stays on the button, so each round installs a
        // new one before clicking.
        form->Button2->OnClick = [&](forms::TObject*) { throw forms::Exception(row.message); };
        answerer.Expect("Morvane", row.shown, Press::Ok,
                        [](QWidget* w) { EXPECT_EQ(static_cast<QMessageBox*>(w)->icon(), QMessageBox::Critical); });
        // The exception must be caught and shown inside Click(); if it got out, it would end the
        // test here. The later rows show that the button still works after a failure.
        form->Button2->Click();
        EXPECT_TRUE(answerer.AllAnswered()) << row.message;
    }
}
