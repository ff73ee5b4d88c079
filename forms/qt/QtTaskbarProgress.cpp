// The launcher entry's progress, as KDE Plasma, Ubuntu's dock, Dash to Dock
// and Plank show it: the com.canonical.Unity.LauncherEntry signal on the
// session bus, naming the program by its desktop entry.
#include "forms/TaskbarProgress.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <QVariantMap>

namespace forms {

namespace {

class LauncherEntryButton final : public TTaskbarButton {
public:
    explicit LauncherEntryButton(QDBusConnection bus)
        : bus_(std::move(bus))
    {
    }

    void ShowProgress(int position, int max) override
    {
        Update({{QStringLiteral("progress"), static_cast<double>(position) / max},
                {QStringLiteral("progress-visible"), true}});
    }

    void HideProgress() override { Update({{QStringLiteral("progress-visible"), false}}); }

private:
    // A signal goes out without waiting for anybody: the run never waits
    // for the desktop.
    void Update(const QVariantMap& properties)
    {
        // The listeners take the signal from any object; the path only
        // names the sender's.
        QDBusMessage signal =
            QDBusMessage::createSignal(QStringLiteral("/org/morvane/Morvane/LauncherEntry"),
                                       QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"));
        signal << QStringLiteral("application://" MORVANE_APP_ID ".desktop") << properties;
        bus_.send(signal);
    }

    QDBusConnection bus_;
};

} // namespace

// Without a session bus there is no launcher to tell. Qt connects once per
// process and keeps the outcome; a bus address naming nothing fails at once.
std::unique_ptr<TTaskbarButton> TaskbarButtonOf(TForm& /*form*/)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return nullptr;
    return std::make_unique<LauncherEntryButton>(bus);
}

} // namespace forms
