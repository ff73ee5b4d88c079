#include "forms/OpenDialog.h"

#include "forms/FramePacer.h"
#include "forms/qt/QtNative.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>

namespace forms {

bool TOpenDialog::Execute()
{
    // The window waits behind the dialog as it stands now.
    TFramePacer::ShowAllPending();
    // The dialog belongs to the main window, so that the window manager or
    // compositor keeps it above the window it blocks.
    QFileDialog dialog(qt::MainWindow());
    dialog.setObjectName(QString::fromLatin1(Name.c_str()));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // A desktop's own dialog (GTK's, a portal's) adds the chosen file to the
    // user's recent documents; Qt's keeps no record of its own.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // The name need not exist yet: whether it can be opened is the run's
    // business.
    dialog.setFileMode(QFileDialog::AnyFile);
    // Qt's dialog has no read-only box to hide and keeps no list of recent
    // documents, so of the options only sizing has anything to switch.
    dialog.setSizeGripEnabled((Options & ofEnableSizing) != 0);
    const QString initialDir = QFile::decodeName(InitialDir.c_str());
    // A Windows folder such as "c:\" names nothing here; the dialog then
    // starts in the current folder.
    dialog.setDirectory(QDir(initialDir).exists() && !initialDir.isEmpty() ? initialDir : QDir::currentPath());
    if (!FileName.empty())
        dialog.selectFile(QFile::decodeName(FileName.c_str()));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    FileName = QFile::encodeName(dialog.selectedFiles().front()).toStdString();
    return true;
}

} // namespace forms
