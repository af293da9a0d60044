// The login sheet over the real window, with the real web engine, under an X server: a
// click of the X server's own pointer on the sidebar must not reach the window while the
// sheet is up, with and without a window manager. Events sent straight to a widget would
// pass by the modality and prove nothing, so the pointer is moved and pressed with
// xdotool (XTEST).

#include "TestHome.h"
#include "TestModel.h"

#include "app/MainWindow.h"
#include "ui/Fonts.h"
#include "ui/WebAreaLoader.h"
#include "ui/pages/ContentView.h"
#include "ui/pages/Sidebar.h"
#include "ui/pages/SidebarItem.h"

#include <QAbstractButton>
#include <QDialog>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>

namespace {

// A real click of the X server's pointer at `global`, in screen coordinates.
bool xClick(QPoint global)
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"),
                  {QStringLiteral("mousemove"), QString::number(global.x()),
                   QString::number(global.y()), QStringLiteral("sleep"), QStringLiteral("0.2"),
                   QStringLiteral("click"), QStringLiteral("1")});
    return xdotool.waitForFinished(10000) && xdotool.exitStatus() == QProcess::NormalExit &&
           xdotool.exitCode() == 0;
}

// Lets the X server, the engine and the window handle what came in.
void settleFor(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

QPoint centreOf(QWidget *widget)
{
    return widget->mapToGlobal(widget->rect().center());
}

} // namespace

class WebEngineSheetTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QFAIL("xdotool is missing (scripts/setup installs it)");
        WebAreaLoader::setPluginDirectory(QStringLiteral(HALVRA_TOOL_BUNDLE) +
                                          QStringLiteral("/Contents/PlugIns"));
    }

    void sheetBlocksTheWindow_data()
    {
        QTest::addColumn<QStringList>("windowManager"); // program and arguments
        QTest::newRow("no window manager") << QStringList();
        // The X server's built-in font: the manager needs one for its own texts.
        QTest::newRow("window manager") << QStringList{"evilwm", "--fn", "fixed"};
    }
    void sheetBlocksTheWindow()
    {
        QFETCH(QStringList, windowManager);
        QProcess manager;
        if (!windowManager.isEmpty()) {
            const QString program = windowManager.takeFirst();
            if (QStandardPaths::findExecutable(program).isEmpty())
                QFAIL(qPrintable(program + " is missing (scripts/setup installs it)"));
            manager.start(program, windowManager);
            QVERIFY(manager.waitForStarted());
            settleFor(500);
            QCOMPARE(manager.state(), QProcess::Running);
        }

        TestModel test(QUrl(QStringLiteral("https://127.0.0.1:9")));
        AuthToolModel &model = *test.model;
        MainWindow window(model);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        ContentView *view = window.contentView();
        QAbstractButton *products = view->sidebar()->items().at(1)->button();
        QAbstractButton *guide = view->sidebar()->items().at(4)->button();

        // The window takes a real click before the sheet is up.
        QVERIFY(xClick(centreOf(guide)));
        QTRY_COMPARE_WITH_TIMEOUT(view->selectedPage(), AppPage::guide, 20000);

        // The login page: nothing answers there, the engine still makes its page.
        model.set(model.webAuthSession,
                  WebAuthSession(QUrl(QStringLiteral("http://127.0.0.1:9/"))));
        QTRY_VERIFY_WITH_TIMEOUT(view->loginSheet() && view->loginSheet()->isVisible(), 20000);
        QVERIFY(QTest::qWaitForWindowExposed(view->loginSheet()));
        settleFor(1500);

        // A window manager may place the sheet anywhere: the sidebar item stays uncovered.
        const QPoint target = centreOf(products);
        QDialog *sheet = view->loginSheet();
        sheet->move(window.geometry().right() - sheet->frameGeometry().width(), window.y());
        QTRY_VERIFY2(!sheet->frameGeometry().contains(target), "the sheet covers the item");
        QVERIFY(xClick(target));
        // The sheet itself takes a real click: its close button ends the session. The X
        // server hands the clicks over in order, so once the sheet is gone the click on the
        // sidebar has been dealt with too.
        auto *close = sheet->findChild<QPushButton *>();
        QVERIFY(close && close->text() == QStringLiteral("关闭"));
        QVERIFY(xClick(centreOf(close)));
        QTRY_VERIFY_WITH_TIMEOUT(!view->loginSheet(), 20000);
        QVERIFY(!model.webAuthSession());
        QCOMPARE(view->selectedPage(), AppPage::guide);

        // Once the sheet is gone the same click goes through.
        settleFor(300);
        QVERIFY(xClick(target));
        QTRY_COMPARE_WITH_TIMEOUT(view->selectedPage(), AppPage::localPlugin, 20000);

        if (manager.state() != QProcess::NotRunning) {
            manager.terminate();
            manager.waitForFinished(5000);
        }
    }
};

// The engine needs shared contexts, set before the application object, as the tool does.
HALVRA_TEST_MAIN_IMPL(WebEngineSheetTest, QApplication, installApplicationFont())
static const bool sharedContexts = [] {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return true;
}();
#include "tst_webenginesheet.moc"
