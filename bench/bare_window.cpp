// The reference of the start-up benchmark: the smallest Qt Widgets program that shows the
// tool's window with its font. Linked to Qt Widgets alone; runs until it is terminated.

#include "BareWindow.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    // The application attributes the tool's entry point sets.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    installApplicationFont();
    QWidget window;
    bench::buildBareWindow(window);
    window.show();
    return app.exec();
}
