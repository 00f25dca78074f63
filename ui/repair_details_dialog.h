// RepairDetailsDialog: what became of one file of a run. It names the file, its grade and
// summary, where the repaired copy was saved (or why none was), every part with how it came
// back, and what was done to the drawing as a whole; it opens the repaired drawing with the
// system's program for it, or shows it in its folder.
#pragma once

#include "batch/batch_view.h"

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;
class QTreeWidget;
class ShellServices;

class RepairDetailsDialog : public QDialog
{
    Q_OBJECT

public:
    // input is the path as the list showed it; result what the run made of it.
    RepairDetailsDialog(ShellServices& shell, const QString& input, const FileResult& result,
                        QWidget* parent = nullptr);

    [[nodiscard]] QTreeWidget* parts() const { return m_parts; }
    [[nodiscard]] QPushButton* openButton() const { return m_open; }
    [[nodiscard]] QPushButton* folderButton() const { return m_folder; }

    // The repaired copy, or an empty string when none was saved.
    [[nodiscard]] const QString& outputPath() const { return m_output; }

private:
    ShellServices& m_shell;
    QString m_output;
    QTreeWidget* m_parts = nullptr;
    QPushButton* m_open = nullptr;
    QPushButton* m_folder = nullptr;
};

// Opens a repaired drawing with the system's program for it, or its folder in the file browser.
void OpenRepairedDrawing(ShellServices& shell, const QString& output);
void ShowRepairedDrawingInFolder(ShellServices& shell, const QString& output);
