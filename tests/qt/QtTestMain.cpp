// Runs the window tests on real widgets without a display.
#include "WindowFixture.h"

#include "forms/qt/QtBackend.h"

#include <QAbstractButton>
#include <QtGlobal>

#include <ostream>

namespace test {

namespace {
std::vector<std::string> argumentStore;
std::vector<char*> argumentPointers;
} // namespace

void SetCommandLine(std::vector<std::string> arguments)
{
    argumentStore = std::move(arguments);
    argumentStore.insert(argumentStore.begin(), "morvane");
    argumentPointers.clear();
    for (std::string& a : argumentStore)
        argumentPointers.push_back(a.data());
    argumentPointers.push_back(nullptr);
    forms::qt::SetArguments(static_cast<int>(argumentStore.size()), argumentPointers.data());
}

void WindowTest::SetUp()
{
    SetCommandLine({});
    form = std::make_unique<TForm1>(forms::Application);
    form->DoCreate();
    form->Show();
}

void WindowTest::TearDown()
{
    form.reset();
}

std::array<forms::TControl*, 7> WindowTest::LockedControls() const
{
    return {form->Button1, form->Button4, form->Button2, form->Button3, form->Button6, form->Button5, form->Edit3};
}

std::string WindowTest::LockState() const
{
    int enabled = 0;
    std::string odd;
    for (forms::TControl* c : LockedControls()) {
        enabled += c->Enabled ? 1 : 0;
    }
    if (enabled == 7)
        return "all enabled";
    if (enabled == 0)
        return "all disabled";
    for (forms::TControl* c : LockedControls())
        odd += c->Name + (c->Enabled ? "=on " : "=off ");
    return odd;
}

Progress WindowTest::ReadDisplay() const
{
    return {form->Label1->Caption, form->Label2->Caption, form->ProgressBar1->Min, form->ProgressBar1->Max,
            form->ProgressBar1->Position};
}

void WindowTest::Confirm(Press press)
{
    answerer.Expect("Tesmody", "Proceed?", press);
    if (press == Press::No)
        answerer.Expect("Morvane", "Aborted", Press::Ok);
}

void WindowTest::RunToCompletion(forms::TButton* command, std::int64_t size)
{
    const std::string total = std::to_string(size);
    Confirm(Press::Yes);
    answerer.Expect("Morvane", Completed, Press::Ok, [&](QWidget*) {
        EXPECT_EQ(ReadDisplay(), (Progress{total, total, 0, size, size}));
        EXPECT_EQ(LockState(), "all disabled");
    });
    command->Click();
    EXPECT_TRUE(answerer.AllAnswered());
    EXPECT_EQ(ReadDisplay(), (Progress{"0", "0", 0, size, 0}));
    EXPECT_EQ(LockState(), "all enabled");
}

void PrintTo(const Progress& d, std::ostream* os)
{
    *os << "{done \"" << d.done << "\", total \"" << d.total << "\", bar " << d.min << ".." << d.max << " at "
        << d.position << "}";
}

} // namespace test

namespace {
// The offscreen platform reports every window call it cannot carry out; none
// of that concerns the tests.
void QuietOffscreenNotes(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.startsWith(QLatin1String("This plugin does not support")))
        return;
    qt_message_output(type, context, message);
}
} // namespace

int main(int argc, char** argv)
{
    qInstallMessageHandler(QuietOffscreenNotes);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    testing::InitGoogleTest(&argc, argv);
    test::SetCommandLine({});
    forms::Application->Initialize();
    forms::Application->Title = "Morvane";
    const int result = RUN_ALL_TESTS();
    forms::qt::Shutdown();
    return result;
}
