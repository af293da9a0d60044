#pragma once

#include "update/ManagerRelease.h"
#include "update/ManagerUpdater.h"

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class FakeService;

// The stage of a self-update with the built bundles and real processes: the tool installed
// at ~/Applications/Halvra with a marker file and running, and an update image of 9.9.0 (a
// copy of the installer bundle that names the fake service) served by the fake service.
// The helpers check with QtTest's macros: look at QTest::currentTestFailed() after each.
// Whatever runs from the installed bundle is stopped when the fixture goes.
class SelfUpdateFixture final
{
public:
    static inline const QString newVersion = QStringLiteral("9.9.0");

    explicit SelfUpdateFixture(FakeService &service);
    ~SelfUpdateFixture();
    Q_DISABLE_COPY_MOVE(SelfUpdateFixture)

    // The installed tool, marked, and running; the image built and served, release()
    // describing it.
    void prepare();

    const ManagerRelease &release() const { return m_release; }
    // The installed tool as the updater sees it: its version, the fake service, this home.
    ManagerUpdater::RunningTool runningTool() const;
    QString installed() const { return m_installed; }
    QString logPath() const;

    // The installer's work is done: the old tool ended, the bundle replaced and started at
    // the new version, only the staged installer left in the update folder.
    void expectReplaced() const;

private:
    void startInstalledTool();
    void serveImage();

    FakeService &m_service;
    QTemporaryDir m_dir;
    QProcess m_oldTool;
    QString m_installed;
    ManagerRelease m_release;
};
