// Refresh cost of the product cards and update banners after bursts of model changes, in
// one run with a fresh home folder. Each round assigns 1000 values to the model (every card
// and banner sees changes), lets the event loop refresh and repaint, and counts the paint
// events each card and banner got; a bare widget given 1000 update() calls is the measure
// (goal: as many paints, 1:1). The time of a burst with its repaint is set against a plain
// repaint of the same widgets (update() on each, then the paint; goal: within 1.5x).
//
//   build/bench/bench_ui_refresh [rounds, default 50]     (offscreen unless DISPLAY is set)

#include "model/AuthToolModel.h"
#include "platform/PathMonitor.h"
#include "ui/Fonts.h"
#include "ui/controls/GroupingPluginCard.h"
#include "ui/controls/ManagerUpdateAvailableBanner.h"
#include "ui/controls/OfflineAnalysisCard.h"
#include "ui/controls/PluginCard.h"
#include "ui/controls/UpdateAvailableBanner.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QTemporaryDir>
#include <QTextStream>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int burst = 1000;

class StillNetwork final : public platform::PathMonitor
{
public:
    void start() override {}
};

// Counts the paint events of the widgets it watches.
class PaintCounter final : public QObject
{
public:
    void watch(QWidget *widget) { widget->installEventFilter(this); }
    int of(QObject *widget) const { return m_paints.value(widget); }
    void reset() { m_paints.clear(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++m_paints[watched];
        return false;
    }

private:
    QHash<QObject *, int> m_paints;
};

// Runs the event loop until nothing is left to do, paints included.
void settle()
{
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

void changeBurst(AuthToolModel &m, int round)
{
    for (int i = 0; i < burst; ++i) {
        const QString tag = QStringLiteral("%1.%2").arg(round).arg(i);
        switch (i % 6) {
        case 0:
            m.set(m.latestPluginVersion, tag);
            break;
        case 1:
            m.set(m.installedPluginVersionPublished, tag);
            break;
        case 2:
            m.set(m.groupingPluginVersionPublished, tag);
            break;
        case 3:
            m.set(m.offlineAnalysisInstalledVersion, tag);
            break;
        case 4:
            // Ends each burst with the other value than the last burst's.
            m.set(m.isOnline, (i / 6 + round) % 2 == 0);
            break;
        case 5:
            m.set(m.isInstalling, (i / 6 + round) % 2 == 1);
            m.set(m.isManagerUpdating, (i / 6 + round) % 2 == 1);
            break;
        }
    }
    // The spinner would keep painting: no busy flag stays raised.
    m.set(m.isInstalling, false);
    m.set(m.isManagerUpdating, false);
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    installApplicationFont();
    const int rounds = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 50;

    AuthToolModel model(QUrl(QStringLiteral("https://halvra.example")),
                        std::make_unique<StillNetwork>());
    model.set(model.pluginInstallState, PluginInstallState::updateAvailable);
    model.set(model.offlineAnalysisInstallState, PluginInstallState::updateAvailable);
    ManagerRelease release;
    release.version = QStringLiteral("9.9.0");

    QWidget page;
    auto *column = new QVBoxLayout(&page);
    const QList<QWidget *> shown{
        new ManagerUpdateAvailableBanner(model, release),
        new UpdateAvailableBanner(model, QStringLiteral("1.3.0"), QStringLiteral("1.2.0")),
        new OfflineAnalysisCard(model), new PluginCard(model), new GroupingPluginCard(model)};
    for (QWidget *widget : shown)
        column->addWidget(widget);
    column->addStretch();
    page.resize(881, 900);
    page.show();

    QWidget bare;
    bare.resize(100, 40);
    bare.show();
    settle();

    PaintCounter paints;
    for (QWidget *widget : shown)
        paints.watch(widget);
    paints.watch(&bare);

    QList<double> burstMs;
    QList<double> plainMs;
    int mostPaints = 0;
    int fewestPaints = burst;
    int barePaints = 0;
    for (int round = 0; round < rounds; ++round) {
        paints.reset();
        QElapsedTimer timer;
        timer.start();
        changeBurst(model, round);
        settle();
        burstMs.append(timer.nsecsElapsed() / 1e6);
        for (QWidget *widget : shown) {
            mostPaints = std::max(mostPaints, paints.of(widget));
            fewestPaints = std::min(fewestPaints, paints.of(widget));
        }

        timer.restart();
        for (QWidget *widget : shown)
            widget->update();
        settle();
        plainMs.append(timer.nsecsElapsed() / 1e6);

        paints.reset();
        for (int i = 0; i < burst; ++i)
            bare.update();
        settle();
        barePaints = std::max(barePaints, paints.of(&bare));
    }

    QTextStream out(stdout);
    out << "rounds: " << rounds << " of " << burst
        << " model assignments over 3 cards and 2 banners\n";
    out << "paints per card or banner per burst: " << fewestPaints << " to " << mostPaints
        << "; bare widget after " << burst << " update() calls: " << barePaints << "\n";
    out << "burst with its repaint: median " << QString::number(median(burstMs), 'f', 2)
        << " ms; plain repaint of the same widgets: median "
        << QString::number(median(plainMs), 'f', 2) << " ms; ratio "
        << QString::number(median(burstMs) / std::max(median(plainMs), 1e-6), 'f', 2) << "\n";
    return 0;
}
