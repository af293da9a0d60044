#pragma once

#include "ui/WebAreaFactory.h"

#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

// Where a view gets its page from: the web view plugin in the tool, a recording stand-in in
// tests and the gallery. Null when no page can be made.
using WebAreaSource = std::function<WebAreaFactory *()>;

// One web page inside the tool's window, shared by the login sheet and the online pages.
// The page is made when the view is first shown (the engine is loaded then, not before);
// every navigation writes one system-log line, and the first finished page on a target
// host is reported once in the life of the view.
class WebView final : public QWidget
{
    Q_OBJECT

public:
    // The view's navigation logic, apart from any engine.
    class Coordinator final
    {
    public:
        explicit Coordinator(std::function<void()> onNavigatedToTarget);

        std::function<void()> onNavigatedToTarget;
        // The URL most recently given to the page to load.
        std::optional<QUrl> requestedURL;

        void navigationStarted(const QUrl &url);
        void navigationFinished(const QUrl &current);
        void navigationFailed(const QString &errorText);
        bool hasReportedTarget() const { return m_hasReportedTarget; }

        // Whether the URL's host is a target domain or lies beneath one.
        static bool isTargetHost(const QString &url);
        // A URL as the system log shows it: scheme, host, port and path only.
        static QString logForm(const QUrl &url);
        // Whether a web address may be shown in a view scoped to the service at
        // `serviceHost`: that host or a target domain, over http(s).
        static bool staysInView(const QUrl &url, const QString &serviceHost);

    private:
        bool m_hasReportedTarget = false;
    };

    // `onAuthPageFailure` is accepted for callers that pass one; nothing calls it.
    explicit WebView(const QUrl &url, bool hidesWebsiteChrome = false,
                     std::function<void(const QString &)> onAuthPageFailure = {},
                     std::function<void()> onNavigatedToTarget = {}, QWidget *parent = nullptr);
    ~WebView() override;

    // A new description of the view: the callback is replaced (removed when empty) and a
    // URL other than the one last requested is loaded into the same page.
    void updateView(const QUrl &url, std::function<void()> onNavigatedToTarget = {});

    // Before the view is first shown; the default loads the web view plugin.
    void setWebAreaSource(WebAreaSource source) { m_webAreaSource = std::move(source); }
    // Before the view is first shown: keeps the main frame on `serviceHost` and the target
    // domains; links elsewhere, new windows and downloads go to the default browser.
    void setNavigationScope(const QString &serviceHost) { m_scopeHost = serviceHost; }

    const QUrl &url() const { return m_url; }
    bool hidesWebsiteChrome() const { return m_hidesWebsiteChrome; }
    Coordinator &coordinator() { return m_coordinator; }
    // The page, once the view has been shown (or made ready) and the engine could start.
    WebArea *webArea() const { return m_webArea.get(); }
    // Makes the page now rather than at the first show. The engine draws through a surface
    // of its own kind: a window created after this gets that surface at once, where one
    // already created would be made anew, and a modal window made anew stops blocking.
    void makePageNow();

    // The login provider's domain and the service's own, lower case.
    static const QStringList &targetDomains();
    // Hides the service site's header and footer; added only when the page is made.
    static const QString &websiteChromeHidingScript();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void makeWebArea();

    QUrl m_url;
    bool m_hidesWebsiteChrome = false;
    Coordinator m_coordinator;
    WebAreaSource m_webAreaSource;
    std::optional<QString> m_scopeHost;
    std::unique_ptr<WebArea> m_webArea;
    bool m_madeWebArea = false;
};
