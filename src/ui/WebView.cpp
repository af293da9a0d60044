/*
 * Hosts one engine page in a widget and keeps the tool's navigation decisions in Coordinator,
 * which needs no engine. makeWebArea builds the page lazily, on first show or through makePageNow.
 * It wires the page's three events to Coordinator, which logs each one with queries and
 * credentials stripped and reports the first finished page on a target host once. With a scope
 * host set, the main frame is kept to that host and the target domains, and other addresses go to
 * the default browser.
 */
#include "ui/WebView.h"

#include "core/Configuration.h"
#include "platform/Browser.h"
#include "ui/WebAreaLoader.h"

#include <QLoggingCategory>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcWebAuth, "halvra.webauth")

namespace {

// e.g. "..example.com." becomes "example.com"; a host made only of dots becomes empty.
QString withoutOuterDots(QString host)
{
    while (host.startsWith(u'.'))
        host.remove(0, 1);
    while (host.endsWith(u'.'))
        host.chop(1);
    return host;
}

void logLine(const QString &line)
{
    qCInfo(lcWebAuth).noquote() << line;
}

} // namespace

WebView::Coordinator::Coordinator(std::function<void()> onNavigatedToTarget)
    : onNavigatedToTarget(std::move(onNavigatedToTarget))
{}

void WebView::Coordinator::navigationStarted(const QUrl &url)
{
    // Started events log "(nil)" for an empty URL, whereas finished ones log an empty string.
    logLine(QStringLiteral("[Halvra] WebAuth nav start: ") +
            (url.isEmpty() ? QStringLiteral("(nil)") : logForm(url)));
}

void WebView::Coordinator::navigationFinished(const QUrl &current)
{
    // An empty URL becomes an empty string, which isTargetHost rejects, so a page without an
    // address never counts as the target.
    const QString text = current.isEmpty() ? QString() : current.toString(QUrl::FullyEncoded);
    logLine(QStringLiteral("[Halvra] WebAuth nav complete: ") + logForm(current));
    if (m_hasReportedTarget || !isTargetHost(text))
        return;
    // Set before the call: whatever the callback does, there is no second report.
    m_hasReportedTarget = true;
    if (onNavigatedToTarget)
        onNavigatedToTarget();
}

void WebView::Coordinator::navigationFailed(const QString &errorText)
{
    logLine(QStringLiteral("[Halvra] WebAuth nav failed (suppressed from UI): ") + errorText);
}

bool WebView::Coordinator::isTargetHost(const QString &url)
{
    if (url.isEmpty())
        return false;
    // StrictMode makes malformed text an invalid URL, which never matches, instead of a leniently
    // guessed host.
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid())
        return false;
    const QString host = withoutOuterDots(parsed.host()).toLower();
    if (host.isEmpty())
        return false;
    for (const QString &domain : targetDomains()) {
        // Matched on a dot boundary: with domain "example.com", "login.example.com" matches but
        // "badexample.com" does not.
        if (host == domain || host.endsWith(u'.' + domain))
            return true;
    }
    return false;
}

QString WebView::Coordinator::logForm(const QUrl &url)
{
    if (url.isEmpty())
        return {};
    // Queries, fragments and user parts may carry login codes and tokens.
    return url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment)
        .toString(QUrl::FullyEncoded);
}

bool WebView::Coordinator::staysInView(const QUrl &url, const QString &serviceHost)
{
    // Any other scheme, such as mailto or file, never stays in view.
    if (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http"))
        return false;
    const QString host = withoutOuterDots(url.host()).toLower();
    if (!host.isEmpty() && host == withoutOuterDots(serviceHost).toLower())
        return true;
    return isTargetHost(url.toString(QUrl::FullyEncoded));
}

WebView::WebView(const QUrl &url, bool hidesWebsiteChrome,
                 std::function<void(const QString &)> onAuthPageFailure,
                 std::function<void()> onNavigatedToTarget, QWidget *parent)
    : QWidget(parent)
    , m_url(url)
    , m_hidesWebsiteChrome(hidesWebsiteChrome)
    , m_coordinator(std::move(onNavigatedToTarget))
{
    Q_UNUSED(onAuthPageFailure)
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

WebView::~WebView() = default;

void WebView::updateView(const QUrl &url, std::function<void()> onNavigatedToTarget)
{
    m_coordinator.onNavigatedToTarget = std::move(onNavigatedToTarget);
    m_url = url;
    // With no page yet, the stored m_url is what makeWebArea loads later. The same URL as last
    // requested is not reloaded, so the page keeps its state.
    if (!m_webArea || m_coordinator.requestedURL == url)
        return;
    m_coordinator.requestedURL = url;
    m_webArea->load(url);
}

void WebView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_madeWebArea)
        makeWebArea();
}

void WebView::makePageNow()
{
    if (!m_madeWebArea)
        makeWebArea();
}

void WebView::makeWebArea()
{
    // Set first, so a missing factory is not asked again at the next show; the view then stays
    // empty.
    m_madeWebArea = true;
    WebAreaFactory *factory = m_webAreaSource ? m_webAreaSource() : WebAreaLoader::factory();
    if (!factory)
        return; // the page area stays empty; the loader has said why
    WebAreaSettings settings;
    settings.profilePath = WebAreaLoader::profilePath();
    if (m_hidesWebsiteChrome)
        settings.documentReadyScript = websiteChromeHidingScript();
    // Each engine event goes to m_coordinator; its report-once flag is never reset, not even when
    // updateView loads a new URL.
    settings.events.started = [this](const QUrl &url) {
        m_coordinator.navigationStarted(url);
    };
    settings.events.finished = [this](const QUrl &current) {
        m_coordinator.navigationFinished(current);
    };
    settings.events.failed = [this](const QString &error) {
        m_coordinator.navigationFailed(error);
    };
    // Without a scope host, staysInView stays empty, which lets the main frame go anywhere.
    if (m_scopeHost) {
        // Copied into the lambda, so a later setNavigationScope call leaves an already made page
        // unchanged.
        const QString host = *m_scopeHost;
        settings.staysInView = [host](const QUrl &url) {
            return Coordinator::staysInView(url, host);
        };
        settings.openElsewhere = [](const QUrl &url) {
            logLine(QStringLiteral("[Halvra] WebAuth handed to the browser: ") +
                    Coordinator::logForm(url));
            platform::openInDefaultBrowser(url);
        };
    }
    m_webArea = factory->createWebArea(settings);
    layout()->addWidget(m_webArea->widget());
    // Now rather than from the event loop's next turn, which would lay the page out and
    // paint it a second time.
    if (isVisible())
        m_webArea->widget()->show();
    // Recorded before loading, so updateView with the same URL does not load it a second time.
    m_coordinator.requestedURL = m_url;
    m_webArea->load(m_url);
}

const QStringList &WebView::targetDomains()
{
    // Built on first call; each entry is trimmed and lowered to the same form isTargetHost
    // compares against.
    static const QStringList domains = [] {
        QStringList list;
        for (const QString &domain :
             {QStringLiteral(HALVRA_LOGIN_PROVIDER_DOMAIN), productionServiceHost})
            list.append(withoutOuterDots(domain).toLower());
        return list;
    }();
    return domains;
}

const QString &WebView::websiteChromeHidingScript()
{
    static const QString script = [] {
        const QStringList rules{
            QStringLiteral("body > div.flex.min-h-screen.flex-col > "
                           "header.fixed.inset-x-0.top-0.z-50 { display: none !important; }"),
            QStringLiteral("body > div.flex.min-h-screen.flex-col > footer "
                           "{ display: none !important; }"),
            QStringLiteral("body > div.flex.min-h-screen.flex-col > main "
                           "{ padding-top: 0 !important; }"),
            QStringLiteral("body { background: #f6f8fb !important; }"),
        };
        // The element id keeps the style from being added twice when the script runs again in one
        // document. The rules are joined by an escaped newline because they sit inside a
        // single-quoted JavaScript string.
        return QStringLiteral("(function () {\n"
                              "  var id = 'halvra-desktop-shell-style';\n"
                              "  if (document.getElementById(id)) return;\n"
                              "  var style = document.createElement('style');\n"
                              "  style.id = id;\n"
                              "  style.textContent = '%1';\n"
                              "  (document.head || document.documentElement).appendChild(style);\n"
                              "})();\n")
            .arg(rules.join(QStringLiteral("\\n")));
    }();
    return script;
}
