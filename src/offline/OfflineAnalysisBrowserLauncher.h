#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class OfflineAnalysisLocalServer;

// Opens the installed offline analysis application in the default browser: a fresh
// loopback server per opening, whose address goes to the browser before the server of the
// previous opening is stopped. It keeps the server of the latest opening running until the
// next opening or its own end; it shows and logs nothing (the address holds the token).
class OfflineAnalysisBrowserLauncher final : public QObject
{
    Q_OBJECT
public:
    // Hands an address to the browser; whether that worked.
    using BrowserOpener = std::function<bool(const QUrl &)>;

    // Opens addresses with the platform's default browser, or with `openInBrowser`.
    explicit OfflineAnalysisBrowserLauncher(BrowserOpener openInBrowser = {},
                                            QObject *parent = nullptr);
    ~OfflineAnalysisBrowserLauncher() override;
    Q_DISABLE_COPY_MOVE(OfflineAnalysisBrowserLauncher)

    // Returns "http://127.0.0.1:<port>/#<token>" once the browser has it. Throws
    // AuthToolError: "当前离线分析 <installed> 不支持浏览器模式，请先更新到 <minimum> 或更高版本。"
    // (installed "未安装" when absent), "无法调用默认浏览器。", or the server's own errors.
    QCoro::Task<QUrl> open();

    // The oldest installed version that runs in a browser.
    static inline const QString minimumPackageVersion = QStringLiteral("1.1.2");

    // The launcher's own version test: exactly three numeric components before the first
    // "-", nothing trimmed, compared one by one.
    static bool isAtLeast(const std::optional<QString> &version, const QString &minimum);

private:
    BrowserOpener m_openInBrowser;
    std::unique_ptr<OfflineAnalysisLocalServer> m_activeServer;
};
