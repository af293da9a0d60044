// The main window's page switching: 500 switches through the five pages with a recording
// web area (no engine), against a plain Qt window of the same size: a list of the five
// titles beside a QStackedWidget of five pages built once, each showing the same texts in
// the same fonts as plain labels. Both run in the same harness (switch, then every event
// and paint it causes), side by side in turns of fifty switches. Reports the median switch of each (goal: within 3x), the page
// area's paints per switch, the time of the last 100 switches against the first 100 (goal:
// within 1.1x), and, from child processes with
// fresh home folders, the resident memory after every page was shown against the start-up
// benchmark's bare window with the same font (goal: within 1.3x; also against that window
// drawing the pages' texts, since the font costs memory by the glyphs drawn), and that no
// web engine was mapped.
//
//   build/bench/bench_window [switches, default 500]      (offscreen unless DISPLAY is set)
//   build/bench/bench_window <switches> window|plain      one side's switches alone, for a
//                                                         profiler

#include "BareWindow.h"
#include "model/AuthToolModel.h"
#include "platform/PathMonitor.h"
#include "ui/Fonts.h"
#include "ui/WebAreaFactory.h"
#include "ui/controls/LineLimitLabel.h"
#include "ui/pages/ContentView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

int switches = 500;

bool webEngineMapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("WebEngine");
}

class StillPathMonitor final : public platform::PathMonitor
{
public:
    void start() override {}
};

class RecordingArea final : public WebArea
{
public:
    ~RecordingArea() override { delete m_widget; }
    QWidget *widget() override { return m_widget; }
    void load(const QUrl &url) override { loads.append(url); }
    void evaluate(const QString &, std::function<void(const QVariant &)> done) override
    {
        if (done)
            done(QVariant());
    }
    QList<QUrl> loads;

private:
    QWidget *m_widget = new QWidget;
};

class RecordingFactory final : public WebAreaFactory
{
public:
    std::unique_ptr<WebArea> createWebArea(const WebAreaSettings &) override
    {
        return std::make_unique<RecordingArea>();
    }
};

// Counts the paint events one widget receives.
class PaintCounter final : public QObject
{
public:
    explicit PaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
    int paints = 0;
};

void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

struct Run
{
    double paintsPerSwitch = 0;
    double medianMs = 0;
    double firstMs = 0;
    double lastMs = 0;
    // The typical switch of each hundred: a burst of the machine's own work moves a sum of
    // a hundred switches, not its median.
    double firstMedianMs = 0;
    double lastMedianMs = 0;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// One window switching through the pages, each switch followed by the paints it causes.
class Switcher
{
public:
    Switcher(QWidget &window, QWidget *painted, std::function<void(int)> switchTo)
        : m_window(window)
        , m_painted(painted)
        , m_switchTo(std::move(switchTo))
    {
        window.resize(1160, 760);
    }

    // Shown alone on the screen while it switches: on a display, the other window would
    // hide part of this one.
    void switchPages(int count)
    {
        m_window.show();
        settle();
        if (!m_counter)
            m_counter = std::make_unique<PaintCounter>(m_painted);
        const int paintsBefore = m_counter->paints;
        for (int i = 0; i < count; ++i) {
            QElapsedTimer timer;
            timer.start();
            m_switchTo(++m_page % 5);
            settle();
            m_times.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        m_switchPaints += m_counter->paints - paintsBefore;
        m_window.hide();
        settle();
    }

    Run result() const
    {
        Run result;
        const int count = int(m_times.size());
        result.paintsPerSwitch = double(m_switchPaints) / count;
        result.medianMs = median(m_times);
        const int hundred = std::min(100, count);
        for (int i = 0; i < hundred; ++i) {
            result.firstMs += m_times[i];
            result.lastMs += m_times[count - hundred + i];
        }
        result.firstMedianMs = median({m_times.begin(), m_times.begin() + hundred});
        result.lastMedianMs = median({m_times.end() - hundred, m_times.end()});
        return result;
    }

private:
    QWidget &m_window;
    QWidget *m_painted;
    std::function<void(int)> m_switchTo;
    std::unique_ptr<PaintCounter> m_counter;
    int m_switchPaints = 0;
    std::vector<double> m_times;
    int m_page = 0;
};

// `window`: the tool's window shown with every page; otherwise the start-up benchmark's
// bare window, with the model beside it when `withModel`.
int child(bool window, bool withModel = false)
{
    installApplicationFont();
    QWidget bare;
    bench::buildBareWindow(bare);
    RecordingFactory factory;
    std::unique_ptr<AuthToolModel> model;
    if (window || withModel)
        model = std::make_unique<AuthToolModel>(QUrl(QStringLiteral("https://halvra.example")),
                                                std::make_unique<StillPathMonitor>());
    std::unique_ptr<ContentView> view;
    QWidget *shown = &bare;
    if (window) {
        view = std::make_unique<ContentView>(*model, [&factory] { return &factory; });
        shown = view.get();
    }
    // The same glyphs drawn: the font costs memory only for what it draws.
    if (qEnvironmentVariableIsSet("HALVRA_BENCH_TEXT") && !window) {
        auto *text = new QLabel(qEnvironmentVariable("HALVRA_BENCH_TEXT"), &bare);
        text->setWordWrap(true);
        text->setGeometry(24, 100, 1100, 640);
    }
    shown->resize(1160, 760);
    shown->show();
    settle();
    if (view) {
        for (AppPage page : AppPages::allCases()) {
            view->setSelectedPage(page);
            settle();
        }
    }
    std::printf("%lld %d\n", static_cast<long long>(bench::residentKiB()),
                webEngineMapped() ? 1 : 0);
    return 0;
}

// Every text the window's pages show, for a bare window that draws the same glyphs.
QString textsOf(ContentView &view)
{
    QStringList texts;
    for (AppPage page : AppPages::allCases()) {
        view.setSelectedPage(page);
        for (const QLabel *label : view.findChildren<QLabel *>())
            texts.append(label->text());
        for (const LineLimitLabel *label : view.findChildren<LineLimitLabel *>())
            texts.append(label->text());
    }
    return texts.join(u' ');
}

// What a plain Qt window shows of one page: its visible texts as word-wrapped labels in
// their fonts, top to bottom, inside the same padding.
QWidget *plainPageOf(ContentView &view, AppPage page)
{
    view.setSelectedPage(page);
    auto *plain = new QWidget;
    auto *layout = new QVBoxLayout(plain);
    layout->setContentsMargins(ContentView::pagePadding, ContentView::pagePadding,
                               ContentView::pagePadding, ContentView::pagePadding);
    QWidget *shown = view.currentPage();
    for (const QLabel *label : shown->findChildren<QLabel *>()) {
        if (!label->isVisibleTo(shown) || label->text().isEmpty())
            continue;
        auto *copy = new QLabel(label->text());
        copy->setFont(label->font());
        copy->setWordWrap(true);
        layout->addWidget(copy);
    }
    layout->addStretch(1);
    return plain;
}

// The list of titles beside the stack of plain pages.
struct PlainWindow
{
    QWidget window;
    QListWidget *list = new QListWidget;
    QStackedWidget *stack = new QStackedWidget;

    explicit PlainWindow(ContentView &view)
    {
        auto *layout = new QHBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        list->setFixedWidth(230);
        layout->addWidget(list);
        layout->addWidget(stack, 1);
        for (AppPage page : AppPages::allCases()) {
            list->addItem(AppPages::title(page));
            stack->addWidget(plainPageOf(view, page));
        }
        view.setSelectedPage(AppPage::overview);
        list->setCurrentRow(0);
    }
};

std::pair<double, bool> memoryOf(const QString &mode, const QString &text = {})
{
    QTemporaryDir home;
    QProcess process;
    auto environment = QProcessEnvironment::systemEnvironment();
    if (!text.isEmpty())
        environment.insert(QStringLiteral("HALVRA_BENCH_TEXT"), text);
    environment.insert(QStringLiteral("HOME"), home.path());
    if (!environment.contains(QStringLiteral("DISPLAY")))
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(QCoreApplication::applicationFilePath(), {mode});
    process.waitForFinished(60000);
    const auto fields = process.readAllStandardOutput().trimmed().split(' ');
    return {fields.value(0).toDouble() / 1024.0, fields.value(1) == "1"};
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (!qEnvironmentVariableIsSet("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() > 1 && arguments.at(1) == u"--bare-child")
        return child(false);
    if (arguments.size() > 1 && arguments.at(1) == u"--window-child")
        return child(true);
    if (arguments.size() > 1 && arguments.at(1) == u"--model-child")
        return child(false, true);

    if (arguments.size() > 1)
        switches = std::max(100, arguments.at(1).toInt());
    installApplicationFont();
    RecordingFactory factory;
    AuthToolModel model(QUrl(QStringLiteral("https://halvra.example")),
                        std::make_unique<StillPathMonitor>());
    ContentView view(model, [&factory] { return &factory; });

    const QString alone = arguments.value(2);
    const auto switchView = [&view](int index) {
        view.setSelectedPage(AppPages::allCases().at(index));
    };
    if (alone == u"window") {
        Switcher window(view, view.pageArea(), switchView);
        window.switchPages(switches);
        QTextStream(stdout) << QStringLiteral("median switch: window %1 ms\n")
                                   .arg(window.result().medianMs, 0, 'f', 2);
        return 0;
    }
    PlainWindow plain(view);
    const auto switchPlain = [&plain](int index) {
        plain.list->setCurrentRow(index);
        plain.stack->setCurrentIndex(index);
    };
    Switcher stack(plain.window, plain.stack, switchPlain);
    if (alone == u"plain") {
        stack.switchPages(switches);
        QTextStream(stdout) << QStringLiteral("median switch: plain stack %1 ms\n")
                                   .arg(stack.result().medianMs, 0, 'f', 2);
        return 0;
    }
    // In turns of fifty, so that a change in the machine's load meets both alike.
    Switcher window(view, view.pageArea(), switchView);
    for (int done = 0; done < switches; done += 50) {
        stack.switchPages(std::min(50, switches - done));
        window.switchPages(std::min(50, switches - done));
    }
    const Run bare = stack.result();
    const Run tool = window.result();

    const auto [bareMiB, bareEngine] = memoryOf(QStringLiteral("--bare-child"));
    const auto [windowMiB, windowEngine] = memoryOf(QStringLiteral("--window-child"));
    const auto [modelMiB, modelEngine] = memoryOf(QStringLiteral("--model-child"));
    const auto [textMiB, textEngine] = memoryOf(QStringLiteral("--bare-child"), textsOf(view));

    QTextStream out(stdout);
    out << QStringLiteral("%1 switches (%2)\n")
               .arg(switches)
               .arg(qEnvironmentVariableIsSet("DISPLAY") ? "display" : "offscreen");
    out << QStringLiteral("median switch: window %1 ms, plain stack %2 ms (ratio %3)\n")
               .arg(tool.medianMs, 0, 'f', 2)
               .arg(bare.medianMs, 0, 'f', 2)
               .arg(tool.medianMs / bare.medianMs, 0, 'f', 2);
    out << QStringLiteral("page-area paints per switch: window %1, plain stack %2 (ratio %3)\n")
               .arg(tool.paintsPerSwitch, 0, 'f', 2)
               .arg(bare.paintsPerSwitch, 0, 'f', 2)
               .arg(tool.paintsPerSwitch / bare.paintsPerSwitch, 0, 'f', 2);
    out << QStringLiteral("window: first 100 switches %1 ms, last 100 %2 ms (ratio %3)\n")
               .arg(tool.firstMs, 0, 'f', 1)
               .arg(tool.lastMs, 0, 'f', 1)
               .arg(tool.lastMs / tool.firstMs, 0, 'f', 2);
    out << QStringLiteral("window: median switch of the first 100 %1 ms, of the last 100 %2 ms "
                          "(ratio %3)\n")
               .arg(tool.firstMedianMs, 0, 'f', 2)
               .arg(tool.lastMedianMs, 0, 'f', 2)
               .arg(tool.lastMedianMs / tool.firstMedianMs, 0, 'f', 2);
    out << QStringLiteral("plain stack: first 100 switches %1 ms, last 100 %2 ms\n")
               .arg(bare.firstMs, 0, 'f', 1)
               .arg(bare.lastMs, 0, 'f', 1);
    out << QStringLiteral("resident after every page: window %1 MiB, bare window %2 MiB "
                          "(ratio %3); web engine mapped: %4\n")
               .arg(windowMiB, 0, 'f', 1)
               .arg(bareMiB, 0, 'f', 1)
               .arg(windowMiB / bareMiB, 0, 'f', 2)
               .arg(windowEngine || bareEngine || modelEngine ? QStringLiteral("yes")
                                                              : QStringLiteral("no"));
    out << QStringLiteral("bare window with the model beside it: %1 MiB\n")
               .arg(modelMiB, 0, 'f', 1);
    out << QStringLiteral("bare window drawing the pages' texts: %1 MiB (window ratio %2)%3\n")
               .arg(textMiB, 0, 'f', 1)
               .arg(windowMiB / textMiB, 0, 'f', 2)
               .arg(textEngine ? QStringLiteral("; web engine mapped") : QString());
    return 0;
}
