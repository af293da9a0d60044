/*
 * Opens the installed offline analysis in a browser only when its version.json version reaches
 * minimumPackageVersion, compared as three numbers. Each open() builds a new local server with the
 * launch data, awaits its address and hands that address to the opener. Only after the hand-off
 * does the new server replace m_activeServer. Any failure before then throws and drops the new
 * server, leaving the previous one running.
 */
#include "offline/OfflineAnalysisBrowserLauncher.h"

#include "core/AuthToolError.h"
#include "core/Configuration.h"
#include "core/FileLayout.h"
#include "offline/OfflineAnalysisLocalServer.h"
#include "offline/OfflineAnalysisManager.h"
#include "platform/Browser.h"

#include <QJsonObject>
#include <QPointer>

#include <algorithm>
#include <array>

namespace {

// The numbers of a version text, when it has exactly three.
std::optional<std::array<qint64, 3>> threeNumbers(const QString &text)
{
    const QStringList pieces = text.split(u'-', Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return std::nullopt;
    QList<qint64> numbers;
    // Only the part before the first "-" counts, so "1.1.2-beta" is read as "1.1.2"; each
    // dot-separated piece that passes both checks below adds one number.
    for (const QString &piece : pieces.first().split(u'.', Qt::SkipEmptyParts)) {
        bool isNumber = false;
        const qint64 number = piece.toLongLong(&isNumber);
        // Digits only, after at most one "+"; toLongLong alone would also take blanks and "-".
        const QStringView digits = piece.startsWith(u'+') ? QStringView(piece).mid(1) : piece;
        const bool digitsOnly =
            !digits.isEmpty() && std::all_of(digits.begin(), digits.end(),
                                             [](QChar c) { return c >= u'0' && c <= u'9'; });
        if (isNumber && digitsOnly)
            numbers.append(number);
    }
    if (numbers.size() != 3)
        return std::nullopt;
    return std::array<qint64, 3>{numbers[0], numbers[1], numbers[2]};
}

// What the page receives once at the session endpoint.
QJsonObject launchData(const QString &installedVersion)
{
    return QJsonObject{{QStringLiteral("productCode"), offlineAnalysisProductCode},
                       {QStringLiteral("version"), installedVersion},
                       {QStringLiteral("managerVersion"), appVersion()}};
}

} // namespace

// An empty opener falls back to the platform's default browser, so m_openInBrowser is never empty
// when open() calls it.
OfflineAnalysisBrowserLauncher::OfflineAnalysisBrowserLauncher(BrowserOpener openInBrowser,
                                                               QObject *parent)
    : QObject(parent)
    , m_openInBrowser(openInBrowser ? std::move(openInBrowser) : platform::openInDefaultBrowser)
{}

OfflineAnalysisBrowserLauncher::~OfflineAnalysisBrowserLauncher() = default;

bool OfflineAnalysisBrowserLauncher::isAtLeast(const std::optional<QString> &version,
                                               const QString &minimum)
{
    if (!version)
        return false;
    const auto have = threeNumbers(*version);
    const auto need = threeNumbers(minimum);
    if (!have || !need)
        return false;
    // std::array compares element by element, so {1,2,0} >= {1,1,2} holds because 2 > 1 at the
    // second place, and {1,1,2} >= {1,1,2} holds as equal.
    return *have >= *need;
}

QCoro::Task<QUrl> OfflineAnalysisBrowserLauncher::open()
{
    const std::optional<QString> installed = OfflineAnalysisManager::installedVersion();
    // An absent version fails this test, so *installed below is only reached with a value.
    if (!isAtLeast(installed, minimumPackageVersion))
        throw AuthToolError::message(
            QStringLiteral("当前离线分析 %1 不支持浏览器模式，请先更新到 %2 或更高版本。")
                .arg(installed.value_or(QStringLiteral("未安装")), minimumPackageVersion));

    // Until it becomes the active one, the new server is stopped with this frame.
    auto server = std::make_unique<OfflineAnalysisLocalServer>(offlineAnalysisInstallDir(),
                                                               launchData(*installed));
    // The launcher may be destroyed while start() is awaited; the QPointer turns that into an
    // error instead of touching a dead m_openInBrowser.
    QPointer<OfflineAnalysisBrowserLauncher> self(this);
    const QUrl url = co_await server->start();
    if (!self)
        throw AuthToolError::message(QStringLiteral("离线分析本地服务已停止。"));
    // Throwing here destroys the new server with this frame, while any earlier m_activeServer
    // keeps serving.
    if (!m_openInBrowser(url))
        throw AuthToolError::message(QStringLiteral("无法调用默认浏览器。"));
    // The previous page loses its server only now that the new one is in the browser.
    if (m_activeServer)
        m_activeServer->stop();
    m_activeServer = std::move(server);
    co_return url;
}
