// tarvel-draw-gui: the desktop face of Tarvel For Draw.
//   tarvel-draw-gui [FILE...]
// Drawings named on the command line (a file manager's "Open with") start in the file list.
#include "ui/pictures.h"
#include "ui/shell_services.h"
#include "ui/tarvel_app.h"

#include <QApplication>

#include <cstdio>
#include <exception>

int main(int argc, char** argv)
{
    try {
        QApplication application(argc, argv);
        QApplication::setWindowIcon(pictures::appIcon());
        SystemShellServices shell;
        CTarvelForOpenOfficeApp app(shell);
        if (!app.initInstance(QApplication::arguments().mid(1)))
            return 1;
        return QApplication::exec();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tarvel-draw-gui: %s\n", error.what());
        return 2;
    }
}
