// The main button's title for each install state.

#include "TestHome.h"

#include "addins/PluginInstallState.h"

using OptionalText = std::optional<QString>;

class TestPluginInstallState final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void primaryButtonText_data();
    void primaryButtonText();
};

void TestPluginInstallState::primaryButtonText_data()
{
    QTest::addColumn<PluginInstallState>("state");
    QTest::addColumn<OptionalText>("latest");
    QTest::addColumn<OptionalText>("installed");
    QTest::addColumn<QString>("title");

    const OptionalText none;
    const auto v = [](const char *text) { return OptionalText(QString::fromUtf8(text)); };
    using S = PluginInstallState;
    // With the state unknown, the installed version alone decides: absent, empty or only
    // whitespace all give the install title, even when a latest version is known.
    QTest::newRow("unknown, nothing installed") << S::unknown << v("2.0") << none << "安装";
    QTest::newRow("unknown, blanks installed") << S::unknown << none << v(" \n\t ") << "安装";
    QTest::newRow("unknown, empty installed") << S::unknown << none << v("") << "安装";
    // Text inside padding counts as an installed version, so the title turns to checking for
    // updates.
    QTest::newRow("unknown, padded version") << S::unknown << none << v(" 1.0 ") << "检查更新";
    // The update title is a fixed prefix ending in a space, followed by the latest version as
    // given: no latest leaves the bare prefix, and the trailing blank of "v2.0 " is kept rather
    // than trimmed.
    QTest::newRow("update, no latest") << S::updateAvailable << none << v("1.0") << "更新到 ";
    QTest::newRow("update, latest unchanged")
        << S::updateAvailable << v("v2.0 ") << v("1.0") << "更新到 v2.0 ";
    // Not installed and up to date pick their titles whatever either version holds.
    QTest::newRow("not installed, whatever versions") << S::notInstalled << v("2") << v("1") << "安装";
    QTest::newRow("up to date, whatever versions") << S::upToDate << none << none << "检查更新";
}

void TestPluginInstallState::primaryButtonText()
{
    QFETCH(PluginInstallState, state);
    QFETCH(OptionalText, latest);
    QFETCH(OptionalText, installed);
    QFETCH(QString, title);
    // The scope prefix reaches the free function, which the slot of the same name would otherwise
    // hide.
    QCOMPARE(::primaryButtonText(state, latest, installed), title);
}

HALVRA_TEST_GUILESS_MAIN(TestPluginInstallState)
#include "tst_plugininstallstate.moc"
