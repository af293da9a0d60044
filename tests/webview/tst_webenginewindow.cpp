// The main window with the real web view plugin: the pages the tool draws itself never
// load the web engine; the first online page does. Run under Xvfb.

#include "SystemLog.h"
#include "TestHome.h"
#include "TestModel.h"

#include "ui/Fonts.h"
#include "ui/WebAreaLoader.h"
#include "ui/pages/ContentView.h"
#include "ui/pages/OnlinePagePanel.h"

class WebEngineWindowTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void noEngineBeforeTheFirstOnlinePage()
    {
        WebAreaLoader::setPluginDirectory(QStringLiteral(HALVRA_TOOL_BUNDLE) +
                                            QStringLiteral("/Contents/PlugIns"));
        TestModel test(QUrl(QStringLiteral("https://127.0.0.1:9")));
        ContentView view(*test.model);
        view.resize(1160, 760);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        for (AppPage page : {AppPage::localPlugin, AppPage::guide, AppPage::overview}) {
            view.setSelectedPage(page);
            QCoreApplication::processEvents();
        }
        QVERIFY(!webEngineMapped());
        view.setSelectedPage(AppPage::servicePlan);
        QCoreApplication::processEvents();
        auto *panel = qobject_cast<OnlinePagePanel *>(view.currentPage());
        QVERIFY(panel && panel->webView()->webArea());
        QVERIFY(webEngineMapped());
    }
};

// The engine needs shared contexts, set before the application object, as the tool does.
HALVRA_TEST_MAIN_IMPL(WebEngineWindowTest, QApplication, installApplicationFont())
static const bool sharedContexts = [] {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return true;
}();
#include "tst_webenginewindow.moc"
