// The actions KDE's file managers put in the context menu of the given
// files, read and run by KIO itself, so that a service menu is judged by the
// code that shows it to users.
//   kde_menu list FILE...         one line per action: its text, a tab, its icon
//   kde_menu run TEXT FILE...     triggers the action with that text, then
//                                 keeps KIO's event loop turning until killed
#include <KFileItem>
#include <KFileItemActions>
#include <KFileItemListProperties>

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QStandardPaths>
#include <QUrl>

#include <cstdio>

namespace {

// Submenus as well: KIO gathers actions under "Actions" when there are many.
QList<QAction*> AllActions(const QMenu& menu)
{
    QList<QAction*> all;
    for (QAction* action : menu.actions()) {
        if (action->isSeparator())
            continue;
        if (action->menu())
            all += AllActions(*action->menu());
        else
            all += action;
    }
    return all;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Where a desktop's platform theme looks for icons, and the theme every
    // other falls back on; the offscreen platform sets neither, and would
    // then find no icon at all.
    QIcon::setThemeSearchPaths(QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"),
                                                         QStandardPaths::LocateDirectory));
    QIcon::setThemeName(QStringLiteral("hicolor"));
    const QStringList args = app.arguments().mid(1);
    const bool run = args.value(0) == QLatin1String("run");
    if (args.size() < (run ? 3 : 2) || (!run && args.value(0) != QLatin1String("list"))) {
        std::fprintf(stderr, "usage: kde_menu list FILE... | kde_menu run TEXT FILE...\n");
        return 2;
    }
    KFileItemList items;
    for (const QString& path : args.mid(run ? 2 : 1))
        items << KFileItem(QUrl::fromLocalFile(path));
    KFileItemActions actions;
    actions.setItemListProperties(KFileItemListProperties(items));
    QMenu menu;
    actions.addActionsTo(&menu);

    const QList<QAction*> found = AllActions(menu);
    if (!run) {
        for (const QAction* action : found)
            std::printf("%s\t%s\n", action->text().toUtf8().constData(), action->icon().name().toUtf8().constData());
        return 0;
    }
    for (QAction* action : found) {
        if (action->text() == args[1]) {
            QObject::connect(&actions, &KFileItemActions::error,
                             [](const QString& why) { std::fprintf(stderr, "%s\n", why.toUtf8().constData()); });
            action->trigger();
            std::printf("triggered\n");
            std::fflush(stdout);
            return app.exec();
        }
    }
    std::fprintf(stderr, "no action \"%s\"\n", args[1].toUtf8().constData());
    return 1;
}
