#pragma once

#include "service/WebAuthSession.h"

#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>

class WebView;

// The login sheet's content: a header with the close button, and the login page, kept
// behind a waiting overlay until the page reports a target host or the waiting time
// passes. It never touches the model; its presenter decides when it goes.
class WebAuthSheet final : public QWidget
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds defaultLandingDelay = std::chrono::seconds(10);
    static constexpr QSize pageSize{760, 620};

    // `onFailure` is accepted from the presenter; the sheet has nothing that calls it.
    // `landingDelay`: how long the overlay may stay at most (tests shorten it).
    WebAuthSheet(const WebAuthSession &session, std::function<void()> onClose,
                 std::function<void(const QString &)> onFailure, QWidget *parent = nullptr,
                 std::chrono::milliseconds landingDelay = defaultLandingDelay);

    const WebAuthSession &session() const { return m_session; }
    bool hasLanded() const { return m_hasLanded; }
    WebView *webView() const { return m_webView; }
    // The waiting overlay, while it exists.
    QWidget *overlay() const { return m_overlay; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void land();

    WebAuthSession m_session;
    std::function<void()> m_onClose;
    std::chrono::milliseconds m_landingDelay;
    bool m_hasLanded = false;
    bool m_waitStarted = false;
    WebView *m_webView = nullptr;
    QPointer<QWidget> m_overlay;
};
