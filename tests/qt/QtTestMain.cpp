// Runs the window tests on real Qt widgets without a display.
#include "WindowFixture.h"

#include "forms/qt/QtBackend.h"
#include "forms/qt/QtNative.h"

#include <QLabel>
#include <QProgressBar>
#include <QTextDocument>
#include <QTimer>
#include <QtGlobal>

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

NativeRange NativeRangeOf(const forms::TProgressBar& bar)
{
    const auto* widget = static_cast<const QProgressBar*>(bar.Native().widget);
    return {widget->minimum(), widget->maximum(), widget->value()};
}

std::string NativeTextOf(const forms::TLabel& label)
{
    return forms::qt::ToBytes(static_cast<const QLabel*>(label.Native().widget)->text());
}

std::string ShownTextOf(const forms::TPanel& panel)
{
    return static_cast<const QLabel*>(panel.Native().widget)->text().toStdString();
}

// The tooltip is markup, so that a path's '<' or '&' shows as itself; what a
// user reads is its plain text.
std::string TooltipOf(const forms::TPanel& panel)
{
    QTextDocument markup;
    markup.setHtml(panel.Native().widget->toolTip());
    return markup.toPlainText().toStdString();
}

// The bar says when its value changes. A label does not, so its text is
// read back at every pass the program makes through its events; a run makes
// one between two chunks, and the label takes at most one new text between
// two passes.
struct NativeChanges::Impl {
    const QLabel* label;
    const QProgressBar* bar;
    QString lastText;
    QTimer sampler;
    QMetaObject::Connection barWatch;
};

NativeChanges::NativeChanges(const forms::TLabel& label, const forms::TProgressBar& bar)
    : impl_(std::make_unique<Impl>())
{
    impl_->label = static_cast<const QLabel*>(label.Native().widget);
    impl_->bar = static_cast<const QProgressBar*>(bar.Native().widget);
    impl_->lastText = impl_->label->text();
    impl_->barWatch = QObject::connect(static_cast<QProgressBar*>(bar.Native().widget), &QProgressBar::valueChanged,
                                       [this] { BarChanged(); });
    QObject::connect(&impl_->sampler, &QTimer::timeout, [this, impl = impl_.get()] {
        if (impl->label->text() != impl->lastText) {
            impl->lastText = impl->label->text();
            LabelChanged();
        }
        Sampled(impl->label->text().toStdString(), std::to_string(impl->bar->value()));
    });
    impl_->sampler.start(0);
}

NativeChanges::~NativeChanges()
{
    QObject::disconnect(impl_->barWatch);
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
    // Every run asks logind to hold off shutdown; the tests' runs must not
    // reach the machine's own.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/morvane-tests");
    // Every run tells the desktop's launcher its progress; the tests' runs
    // must not reach the machine's own desktop either.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/morvane-tests");
    const int result = test::RunWindowTests(argc, argv);
    forms::qt::Shutdown();
    return result;
}
