#include "ui/shell_services.h"

#include "ui/custom_message.h"
#include "ui/mount_table.h"
#include "ui/ui_texts.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QSpacerItem>
#include <QStandardPaths>

#include <sys/statvfs.h>

namespace {

// xdg-mime answers at once; the cap only guards against a hung helper.
constexpr int MimeQueryTimeoutMs = 3000;

// Room a window manager's title bar takes beside the caption: its icon and its three buttons.
constexpr int TitleBarExtras = 140;
// Title bars often use a larger or bolder font than the window's own.
constexpr double TitleFontAllowance = 1.25;

} // namespace

std::unique_ptr<QMessageBox> MakeMessageBox(QWidget* parent, const QString& text, bool yesNo)
{
    auto box = std::make_unique<QMessageBox>(
        QMessageBox::NoIcon, QString(uitext::AppName), text,
        yesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, parent);
    box->setDefaultButton(yesNo ? QMessageBox::Yes : QMessageBox::Ok);
    // A box sizes itself to its text; a short text leaves the caption too little room and the
    // window manager elides it. A spacer row across the box's grid holds the width open.
    const int captionWidth =
        static_cast<int>(QFontMetrics(QApplication::font("QMdiSubWindowTitleBar"))
                             .horizontalAdvance(QString(uitext::AppName)) *
                         TitleFontAllowance) +
        TitleBarExtras;
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout()))
        grid->addItem(new QSpacerItem(captionWidth, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
    return box;
}

void SystemShellServices::showMessage(QWidget* parent, const QString& text)
{
    (void)MakeMessageBox(parent, text, false)->exec();
}

bool SystemShellServices::askYesNo(QWidget* parent, const QString& text)
{
    return MakeMessageBox(parent, text, true)->exec() == QMessageBox::Yes;
}

void SystemShellServices::openUrl(const QUrl& url)
{
    (void)QDesktopServices::openUrl(url); // nothing is reported when no program opens it
}

bool SystemShellServices::hasDefaultApplication(const QString& filePath)
{
    const QString mimeType = QMimeDatabase().mimeTypeForFile(filePath).name();
    QProcess query;
    query.start(QStringLiteral("xdg-mime"),
                {QStringLiteral("query"), QStringLiteral("default"), mimeType});
    if (!query.waitForStarted(MimeQueryTimeoutMs))
        return false;
    if (!query.waitForFinished(MimeQueryTimeoutMs)) {
        query.kill();
        (void)query.waitForFinished(MimeQueryTimeoutMs); // reaps the killed helper
        return false;
    }
    return query.exitStatus() == QProcess::NormalExit && query.exitCode() == 0 &&
           !query.readAllStandardOutput().trimmed().isEmpty();
}

QStringList SystemShellServices::chooseOpenFiles(QWidget* parent, const QString& title,
                                                 const QString& filter, const QString& startFolder)
{
    return QFileDialog::getOpenFileNames(parent, title, startFolder, filter);
}

QString SystemShellServices::chooseFolder(QWidget* parent, const QString& title,
                                          const QString& startFolder)
{
    QString start = startFolder;
    if (start.isEmpty() || !QDir(start).exists())
        start = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (!QDir(start).exists())
        start = QDir::homePath();
    return QFileDialog::getExistingDirectory(parent, title, start, QFileDialog::ShowDirsOnly);
}

QString SystemShellServices::chooseSaveFile(QWidget* parent, const QString& title,
                                            const QString& filter, const QString& suggestedPath)
{
    return QFileDialog::getSaveFileName(parent, title, suggestedPath, filter);
}

void SystemShellServices::requestAttention(QWidget* window)
{
    QApplication::alert(window);
}

bool SystemShellServices::choosePrinter(QWidget* parent, QPrinter& printer)
{
    QPrintDialog dialog(&printer, parent);
    return dialog.exec() == QDialog::Accepted;
}

void SystemShellServices::showCompletion(QWidget* parent, const QString& folder)
{
    CCustomMessage dialog(*this, parent);
    dialog.m_strFolder = folder;
    (void)dialog.exec(); // only closing it matters
}

bool SystemShellServices::isOnNetworkShare(const QString& path)
{
    const std::optional<MountEntry> mount = MountTable::current().mountOf(path);
    return mount && IsNetworkFileSystem(mount->type);
}

bool SystemShellServices::isOnReadOnlyMedia(const QString& path)
{
    struct statvfs info = {};
    if (::statvfs(QFile::encodeName(path).constData(), &info) == 0 && (info.f_flag & ST_RDONLY))
        return true;
    const std::optional<MountEntry> mount = MountTable::current().mountOf(path);
    return mount && (mount->readOnly || IsOpticalDiscFileSystem(mount->type));
}
