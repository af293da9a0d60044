/*
 * Lays out the login sheet and decides when its page becomes visible. The constructor builds a
 * header with title and close button, a divider, and a fixed-size page area whose StackAll layout
 * keeps the WebView under an opaque overlay with a spinner and hints. land removes the overlay at
 * most once, on whichever comes first: the WebView's callback or the landing timer that the first
 * showEvent starts. Since m_overlay is a QPointer, it reads null after the deletion, which is how
 * overlay() reports that the overlay is gone.
 */
#include "ui/pages/WebAuthSheet.h"

#include "ui/WebView.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// A turning arc, the large circular progress indicator of the waiting overlay.
class Spinner final : public QWidget
{
public:
    explicit Spinner(QWidget *parent)
        : QWidget(parent)
    {
        setFixedSize(32, 32);
        // Every 80 ms the arc turns 30 degrees, so a full turn takes 12 ticks, 960 ms.
        auto *timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this] {
            m_angle = (m_angle + 30) % 360;
            update();
        });
        timer->start(80);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(palette().color(QPalette::WindowText), 3, Qt::SolidLine, Qt::RoundCap);
        painter.setPen(pen);
        // Qt arc angles are in sixteenths of a degree; a 270-degree arc starts at -m_angle, and
        // the 3 px inset keeps the round-capped pen inside the 32 px square.
        painter.drawArc(rect().adjusted(3, 3, -3, -3), -m_angle * 16, 270 * 16);
    }

private:
    int m_angle = 0;
};

QLabel *label(const QString &text, int pointSize, bool bold, QWidget *parent)
{
    auto *result = new QLabel(text, parent);
    QFont font = result->font();
    // The size argument is applied as a pixel size, not a point size.
    font.setPixelSize(pointSize);
    font.setBold(bold);
    result->setFont(font);
    return result;
}

QWidget *makeOverlay(QWidget *parent)
{
    auto *overlay = new QWidget(parent);
    overlay->setAutoFillBackground(true); // covers the page until it may be shown
    overlay->setFixedSize(WebAuthSheet::pageSize);
    auto *column = new QVBoxLayout(overlay);
    column->setSpacing(12);
    column->addStretch();
    column->addWidget(new Spinner(overlay), 0, Qt::AlignHCenter);
    column->addWidget(label(QStringLiteral("正在打开微信登录页…"), 14, true, overlay), 0,
                      Qt::AlignHCenter);
    QLabel *hint = label(QStringLiteral("如果长时间未出现二维码，请检查网络或代理后重试。"), 12,
                         false, overlay);
    hint->setWordWrap(true);
    hint->setAlignment(Qt::AlignHCenter);
    // The hint's normal text colour is taken from the disabled text colour, giving it a secondary
    // look.
    QPalette secondary = hint->palette();
    secondary.setColor(QPalette::WindowText,
                       secondary.color(QPalette::Disabled, QPalette::WindowText));
    hint->setPalette(secondary);
    column->addWidget(hint);
    column->addStretch();
    return overlay;
}

} // namespace

WebAuthSheet::WebAuthSheet(const WebAuthSession &session, std::function<void()> onClose,
                           std::function<void(const QString &)> onFailure, QWidget *parent,
                           std::chrono::milliseconds landingDelay)
    : QWidget(parent)
    , m_session(session)
    , m_onClose(std::move(onClose))
    , m_landingDelay(landingDelay)
{
    Q_UNUSED(onFailure)
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(14, 14, 14, 14);
    header->addWidget(label(QStringLiteral("Halvra 登录授权"), 16, true, this));
    header->addStretch();
    auto *close = new QPushButton(QStringLiteral("关闭"), this);
    close->setAutoDefault(false);
    // Only reports the click; hiding or deleting the sheet is left to the callback.
    connect(close, &QPushButton::clicked, this, [this] {
        if (m_onClose)
            m_onClose();
    });
    header->addWidget(close);
    stack->addLayout(header);

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    stack->addWidget(divider);

    auto *pageArea = new QWidget(this);
    pageArea->setFixedSize(pageSize);
    auto *layers = new QStackedLayout(pageArea);
    // StackAll shows both layers at once, and the current widget, the overlay, sits on top; once
    // the overlay is deleted the WebView shows alone.
    layers->setStackingMode(QStackedLayout::StackAll);
    // The page loads from the start; only its visibility waits for the landing.
    m_webView = new WebView(
        session.url, false, {}, [this] { land(); }, pageArea);
    m_webView->setFixedSize(pageSize);
    layers->addWidget(m_webView);
    m_overlay = makeOverlay(pageArea);
    layers->addWidget(m_overlay);
    layers->setCurrentWidget(m_overlay);
    stack->addWidget(pageArea, 0, Qt::AlignHCenter);
    // Before the sheet's window exists: made at the first show, the page would have the
    // window made anew under it, and that window would no longer block the main window.
    m_webView->makePageNow();
}

void WebAuthSheet::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Later shows after hiding must not start another timer.
    if (m_waitStarted)
        return;
    m_waitStarted = true;
    // The timer uses the sheet as its context, so it never fires after the sheet is destroyed.
    QTimer::singleShot(m_landingDelay, this, [this] { land(); });
}

void WebAuthSheet::land()
{
    // Whichever of the callback and the timer comes second returns here.
    if (m_hasLanded)
        return;
    m_hasLanded = true;
    delete m_overlay.data();
}
