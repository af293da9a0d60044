/*
 * Builds web areas on Qt WebEngine. Every area shares one profile, stored at the path given on
 * first use. Each page is a QuietPage that drops console output. Given a scope, it also keeps
 * main-frame navigation inside it and refuses feature, file-system and protocol-handler requests.
 * Every download on the shared profile is cancelled, and a scoped page passes its address to
 * openElsewhere. Load progress becomes started, finished and failed events: HTTP error pages count
 * as finished, and failures before an answer are not reported.
 */
#include "webview/WebEnginePlugin.h"

#include <QCoreApplication>
#include <QPointer>
#include <QWebEngineDownloadRequest>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineRegisterProtocolHandlerRequest>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace {

// Null until profileAt first runs, and again after releaseProfile deletes the profile.
QPointer<QWebEngineProfile> sharedProfile;

bool isWebAddress(const QUrl &url)
{
    return url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http");
}

void handDownloadOver(QWebEngineDownloadRequest *download);

// Runs while the application object is being destroyed, after the windows (and with them
// every page) are gone and before the engine itself shuts down.
void releaseProfile()
{
    // When the pointer is already null, this deletes nothing.
    delete sharedProfile.data();
}

// Only the first call's path counts. Later calls get the same profile whatever path they pass.
QWebEngineProfile *profileAt(const QString &path)
{
    if (!sharedProfile) {
        sharedProfile = new QWebEngineProfile(QStringLiteral("HalvraManager"));
        sharedProfile->setPersistentStoragePath(path);
        sharedProfile->setCachePath(path + QStringLiteral("/Cache"));
        // The profile is the connection's context, so the connection ends with the profile.
        QObject::connect(sharedProfile, &QWebEngineProfile::downloadRequested, sharedProfile,
                         &handDownloadOver);
        // The profile's deletion is tied to the application's teardown, not to any one area.
        qAddPostRoutine(releaseProfile);
    }
    return sharedProfile;
}

// Page console messages go nowhere: they may carry whatever the site puts in them. With a
// scope, the main frame stays within it and everything else goes to `openElsewhere`.
class QuietPage final : public QWebEnginePage
{
public:
    QuietPage(QWebEngineProfile *profile, const WebAreaSettings &settings, QObject *parent)
        : QWebEnginePage(profile, parent)
        , m_staysInView(settings.staysInView)
        , m_openElsewhere(settings.openElsewhere)
    {
        // Without a scope, the page keeps the engine's default handling of new windows,
        // permissions and these requests.
        if (!m_staysInView)
            return;
        connect(this, &QWebEnginePage::newWindowRequested, this,
                [this](QWebEngineNewWindowRequest &request) { handOver(request.requestedUrl()); });
        connect(this, &QWebEnginePage::featurePermissionRequested, this,
                [this](const QUrl &origin, Feature feature) {
                    // Every feature a scoped page asks for is refused.
                    setFeaturePermission(origin, feature, PermissionDeniedByUser);
                });
        connect(this, &QWebEnginePage::fileSystemAccessRequested, this,
                [](QWebEngineFileSystemAccessRequest request) { request.reject(); });
        connect(this, &QWebEnginePage::registerProtocolHandlerRequested, this,
                [](QWebEngineRegisterProtocolHandlerRequest request) { request.reject(); });
    }

    // Only web addresses leave the tool; any other scheme is dropped.
    void handOver(const QUrl &url) const
    {
        if (m_openElsewhere && isWebAddress(url))
            m_openElsewhere(url);
    }

protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &, int,
                                  const QString &) override
    {}

    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool isMainFrame) override
    {
        // Subframes, pages without a scope, and main-frame addresses the scope accepts all load in
        // place. Anything else is handed over and not loaded.
        if (!isMainFrame || !m_staysInView || m_staysInView(url))
            return true;
        handOver(url);
        return false;
    }

    // New windows are handed over by newWindowRequested; none is made here.
    QWebEnginePage *createWindow(WebWindowType) override { return nullptr; }

private:
    std::function<bool(const QUrl &)> m_staysInView;
    std::function<void(const QUrl &)> m_openElsewhere;
};

// Nothing is ever saved: an unaccepted download ends cancelled. A scoped page hands the
// address to the browser instead.
void handDownloadOver(QWebEngineDownloadRequest *download)
{
    const QUrl url = download->url();
    // The cast is null for pages not made here and for downloads without a page; such downloads
    // are only cancelled.
    auto *page = dynamic_cast<QuietPage *>(download->page());
    // The download is cancelled before the handover, whether or not the address leaves the tool.
    download->cancel();
    if (page)
        page->handOver(url);
}

// Failures before the site answered: the engine has no provisional phase of its own.
bool failedBeforeAnswer(const QWebEngineLoadingInfo &info)
{
    constexpr int aborted = -3;         // a load cancelled by another one
    constexpr int emptyResponse = -324; // the connection closed without an answer
    // Connection, certificate and DNS failures never reached the site. In any other domain, only
    // the two codes above count.
    switch (info.errorDomain()) {
    case QWebEngineLoadingInfo::ConnectionErrorDomain:
    case QWebEngineLoadingInfo::CertificateErrorDomain:
    case QWebEngineLoadingInfo::DnsErrorDomain:
        return true;
    default:
        return info.errorCode() == aborted || info.errorCode() == emptyResponse;
    }
}

// A page the site answered with an error status: a finished navigation.
bool isHttpAnswer(const QWebEngineLoadingInfo &info)
{
    return info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain;
}

class EngineArea final : public WebArea
{
public:
    explicit EngineArea(const WebAreaSettings &settings)
        : m_view(new QWebEngineView)
    {
        // The page is parented to the view, so it is destroyed with the view.
        auto *page = new QuietPage(profileAt(settings.profilePath), settings, m_view);
        // With the engine's error page off, a failed load shows no substitute page of the engine's
        // own.
        page->settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
        if (!settings.documentReadyScript.isEmpty()) {
            QWebEngineScript script;
            script.setName(QStringLiteral("halvra-document-ready"));
            script.setSourceCode(settings.documentReadyScript);
            script.setInjectionPoint(QWebEngineScript::DocumentReady);
            // The script runs in the main frame only and in the application's world, apart from
            // the page's own scripts.
            script.setRunsOnSubFrames(false);
            script.setWorldId(QWebEngineScript::ApplicationWorld);
            page->scripts().insert(script);
        }
        // The events are copied so that the lambda keeps the callbacks after `settings` is gone.
        const WebArea::Events events = settings.events;
        QObject::connect(page, &QWebEnginePage::loadingChanged, m_view,
                         [page, events](const QWebEngineLoadingInfo &info) {
                             switch (info.status()) {
                             case QWebEngineLoadingInfo::LoadStartedStatus:
                                 if (events.started)
                                     events.started(info.url());
                                 break;
                             case QWebEngineLoadingInfo::LoadSucceededStatus:
                                 // The page's url, not info.url(), is reported as the place where
                                 // the load ended.
                                 if (events.finished)
                                     events.finished(page->url());
                                 break;
                             case QWebEngineLoadingInfo::LoadFailedStatus:
                                 // An HTTP error status is still the site's answer, so it counts
                                 // as finished. Other failures are reported only when they were
                                 // not failures before an answer.
                                 if (isHttpAnswer(info)) {
                                     if (events.finished)
                                         events.finished(page->url());
                                 } else if (!failedBeforeAnswer(info) && events.failed) {
                                     events.failed(info.errorString());
                                 }
                                 break;
                             case QWebEngineLoadingInfo::LoadStoppedStatus:
                                 break;
                             }
                         });
        m_view->setPage(page);
    }
    // The QPointer makes this a no-op when the view was already destroyed elsewhere, for example
    // by a parent widget.
    ~EngineArea() override { delete m_view.data(); }

    QWidget *widget() override { return m_view; }
    void load(const QUrl &url) override { m_view->load(url); }
    void evaluate(const QString &script, std::function<void(const QVariant &)> done) override
    {
        // The script runs in the page's main world, unlike the document-ready script, and `done`,
        // when set, receives the result.
        m_view->page()->runJavaScript(script, QWebEngineScript::MainWorld,
                                      [done](const QVariant &result) {
                                          if (done)
                                              done(result);
                                      });
    }

private:
    QPointer<QWebEngineView> m_view;
};

} // namespace

// Each call makes an independent area, and all areas share the one profile.
std::unique_ptr<WebArea> WebEnginePlugin::createWebArea(const WebAreaSettings &settings)
{
    return std::make_unique<EngineArea>(settings);
}
