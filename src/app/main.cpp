#include "core/Configuration.h"
#include "platform/Bundle.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char *argv[])
{
    // The web view plugin needs shared GL contexts, set before the application exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);

    QWidget window;
    const auto &bundle = platform::Bundle::main();
    window.setWindowTitle(bundle ? bundle->stringValue(QStringLiteral("CFBundleName"))
                                       .value_or(managementToolName())
                                 : managementToolName());
    window.resize(1160, 760);
    window.show();
    return app.exec();
}
