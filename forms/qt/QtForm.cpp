#include "forms/Application.h"
#include "forms/Control.h"
#include "forms/UriList.h"
#include "forms/qt/QtBoxAbove.h"
#include "forms/qt/QtNative.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QIcon>
#include <QMimeData>
#include <QSysInfo>
#include <QTimer>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace forms {

namespace {

class FormWidget : public QWidget {
public:
    explicit FormWidget(TForm& form)
        : form_(form)
    {
    }

protected:
    // Closing never tears the window down under a running handler: it ends
    // the application, which lets the handler finish, then leaves the loop.
    void closeEvent(QCloseEvent* event) override
    {
        event->ignore();
        Application->Terminate();
    }

    // A window manager on X11 keeps a box above the window it belongs to. A
    // Wayland compositor need not: sway raises the window a click lands on
    // and gives it the keyboard, even with a box modal to it, which then
    // hides behind it and the window looks frozen. Qt itself asks for the
    // window to be activated when one box closes as the next one opens.
    void changeEvent(QEvent* event) override
    {
        QWidget::changeEvent(event);
        if (event->type() != QEvent::ActivationChange || !isActiveWindow() ||
            QGuiApplication::platformName() != QStringLiteral("wayland") ||
            QApplication::activeModalWidget() == nullptr)
            return;
        // Not from inside the activation's own delivery.
        QTimer::singleShot(0, this, [this] {
            QWidget* box = QApplication::activeModalWidget();
            if (box == nullptr || box == this || !isActiveWindow() || box->isActiveWindow())
                return;
            qt::MapBoxAnew(*box);
        });
    }

    void dragEnterEvent(QDragEnterEvent* event) override { Answer(*event); }
    void dragMoveEvent(QDragMoveEvent* event) override { Answer(*event); }
    void dropEvent(QDropEvent* event) override
    {
        const std::optional<std::vector<std::string>> names = Answer(*event);
        if (names)
            form_.DropFiles(*names);
    }

private:
    // Takes the drop when it is one of local files and the window takes
    // input now: not while a modal box or dialog is up, whatever Qt would
    // deliver. The names come from the raw text/uri-list, since Qt's own
    // URLs turn a name that is not UTF-8 into another. The drop is taken as
    // a copy, never as a move, after which the source might delete what it
    // sent.
    std::optional<std::vector<std::string>> Answer(QDropEvent& event) const
    {
        event.ignore();
        const QMimeData* data = event.mimeData();
        const QString uriList = QStringLiteral("text/uri-list");
        if (!isEnabled() || QApplication::activeModalWidget() != nullptr || data == nullptr ||
            !data->hasFormat(uriList))
            return std::nullopt;
        const Qt::DropAction action = (event.possibleActions() & Qt::CopyAction)   ? Qt::CopyAction
                                      : (event.possibleActions() & Qt::LinkAction) ? Qt::LinkAction
                                                                                   : Qt::IgnoreAction;
        if (action == Qt::IgnoreAction)
            return std::nullopt;
        const QByteArray bytes = data->data(uriList);
        std::optional<std::vector<std::string>> names =
            LocalFilesOfUriList(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
                                QSysInfo::machineHostName().toStdString());
        if (names) {
            event.setDropAction(action);
            event.accept();
        }
        return names;
    }

    TForm& form_;
};

// Every form's window, oldest first.
std::vector<QWidget*> formWindows;

QFont DesignedFont(const TFontDesc& desc)
{
    QFont font(QString::fromLatin1(desc.Name));
    font.setPixelSize(-desc.Height);
    if (QFontInfo(font).exactMatch())
        return font;
    // Where the designed face is missing, the system's sans at 8 points.
    QFont fallback = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    fallback.setPointSize(8);
    return fallback;
}

} // namespace

void TForm::CreateNative()
{
    auto* widget = new FormWidget(*this);
    widget->setObjectName(desc_.Name);
    widget->setAcceptDrops(desc_.AllowDropFiles);
    widget->setWindowTitle(qt::FromBytes(desc_.Caption));
    // A tool window would lose its taskbar entry on Linux desktops, so the
    // window keeps a normal frame and shows only the close box.
    widget->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint);
    widget->setFixedSize(desc_.ClientWidth, desc_.ClientHeight);
    widget->move(desc_.Left, desc_.Top);
    widget->setFont(DesignedFont(desc_.Font));
    if (desc_.Icon != nullptr && *desc_.Icon != '\0')
        widget->setWindowIcon(QIcon(QStringLiteral(":/icons/%1.ico").arg(QString::fromLatin1(desc_.Icon))));
    native_.reset(new TNativeForm{widget});
    formWindows.push_back(widget);
}

void TForm::FinishNative()
{
    std::vector<const TControl*> chain;
    for (const auto& component : components_) {
        const auto* control = dynamic_cast<const TControl*>(component.get());
        if (control && control->Desc().TabOrder >= 0 && control->Native().widget->focusPolicy() & Qt::TabFocus)
            chain.push_back(control);
    }
    std::stable_sort(chain.begin(), chain.end(),
                     [](const TControl* a, const TControl* b) { return a->Desc().TabOrder < b->Desc().TabOrder; });
    for (std::size_t k = 1; k < chain.size(); ++k)
        QWidget::setTabOrder(chain[k - 1]->Native().widget, chain[k]->Native().widget);
    if (!chain.empty())
        chain.front()->Native().widget->setFocus();
}

void TNativeFormDeleter::operator()(TNativeForm* native) const
{
    std::erase(formWindows, native->widget);
    delete native->widget;
    delete native;
}

// A program that makes its forms itself rather than through CreateForm has
// no main form; its first form stands in.
QWidget* qt::MainWindow()
{
    if (const TForm* main = Application->MainForm())
        return main->Native().widget;
    return formWindows.empty() ? nullptr : formWindows.front();
}

void TForm::Show()
{
    native_->widget->show();
    native_->widget->raise();
    native_->widget->activateWindow();
}

void TForm::Close()
{
    native_->widget->close();
}

} // namespace forms
