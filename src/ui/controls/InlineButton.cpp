/*
 * Implements the custom-painted push button. Every setter stores its field only on a real change
 * and then calls stateChanged, which derives the enabled state, accessibility, the role property,
 * the spinner timer, geometry and a repaint from the fields. paintEvent picks colours from look(),
 * dims the whole button when inactive, and centres the spinner and the shown text as one block.
 * The spinner advances one spoke per timer tick, and the timer runs only while busy and visible,
 * checked again on show and hide. Clicks reach runAction, which queues the action.
 */
#include "ui/controls/InlineButton.h"

#include "core/Theme.h"
#include "ui/Fonts.h"
#include "ui/controls/RoundedFrame.h"

#include <QKeyEvent>
#include <QPainter>
#include <QTimerEvent>

#include <algorithm>
#include <cmath>

namespace {

const QString busyText = QStringLiteral("处理中");
constexpr int minimumContentWidth = 76;
constexpr int horizontalPadding = 10;
constexpr int verticalPadding = 7;
constexpr int spacing = 6;
constexpr int spinnerSide = 16;
constexpr int spinnerSpokes = 12;
// 1000 / 12 is 83 ms in integer division, so one full turn of twelve ticks takes 996 ms.
constexpr int spinnerTickMs = 1000 / spinnerSpokes;
constexpr qreal radius = 8;
constexpr qreal inactiveOpacity = 0.55;

// Twelve spokes, the newest darkest, turning one spoke per tick.
void paintSpinner(QPainter &painter, const QRectF &box, int phase, const QColor &color)
{
    const QPointF centre = box.center();
    const qreal outer = box.width() / 2;
    const qreal inner = outer * 0.45;
    painter.save();
    for (int spoke = 0; spoke < spinnerSpokes; ++spoke) {
        // Age 0 is the spoke at the current phase; e.g. phase 3 and spoke 1 give age 2. Adding
        // spinnerSpokes keeps the left side of % non-negative.
        const int age = (phase - spoke + spinnerSpokes) % spinnerSpokes;
        QColor shade = color;
        // Each step of age removes 7% of the colour's alpha: age 0 is full, age 11 keeps 1 - 0.77
        // = 23%.
        shade.setAlphaF(color.alphaF() * (1.0 - age * 0.07));
        painter.setPen(QPen(shade, box.width() / 9, Qt::SolidLine, Qt::RoundCap));
        // The quarter-turn offset puts spoke 0 straight up; with y growing downward, higher spokes
        // go clockwise.
        const qreal angle = spoke * 2 * M_PI / spinnerSpokes - M_PI / 2;
        const QPointF direction(std::cos(angle), std::sin(angle));
        // Spokes run from 45% of the radius to one pixel short of it, which leaves room for the
        // round cap of half the pen width (16/18 px for a 16 px box).
        painter.drawLine(centre + direction * inner, centre + direction * (outer - 1));
    }
    painter.restore();
}

} // namespace

InlineButton::InlineButton(const QString &title, bool isBusy, bool prominent,
                           std::optional<ButtonRole> role, bool disabled,
                           std::function<void()> action, QWidget *parent)
    : QAbstractButton(parent)
    , m_title(title)
    , m_isBusy(isBusy)
    , m_prominent(prominent)
    , m_role(role)
    , m_disabled(disabled)
    , m_action(std::move(action))
{
    setFont(uiFont(12, QFont::DemiBold));
    // Tab focus only: a mouse press does not move focus onto the button.
    setFocusPolicy(Qt::TabFocus);
    // Fixed both ways, so the size comes only from sizeHint.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The base text is kept equal to the title; painting uses shownText instead.
    QAbstractButton::setText(m_title);
    // Mouse presses, Space and the Return/Enter handling below all emit clicked, so all of them
    // end in runAction.
    connect(this, &QAbstractButton::clicked, this, &InlineButton::runAction);
    // Derives enabled state, accessibility and the spinner from the constructor's arguments.
    stateChanged();
}

void InlineButton::setTitle(const QString &title)
{
    // Unchanged values return early, here and in the other setters, so no relayout or repaint
    // happens.
    if (title == m_title)
        return;
    m_title = title;
    QAbstractButton::setText(m_title);
    stateChanged();
}

void InlineButton::setBusy(bool isBusy)
{
    if (isBusy == m_isBusy)
        return;
    m_isBusy = isBusy;
    stateChanged();
}

void InlineButton::setProminent(bool prominent)
{
    if (prominent == m_prominent)
        return;
    m_prominent = prominent;
    stateChanged();
}

void InlineButton::setRole(std::optional<ButtonRole> role)
{
    if (role == m_role)
        return;
    m_role = role;
    stateChanged();
}

void InlineButton::setDisabled(bool disabled)
{
    if (disabled == m_disabled)
        return;
    m_disabled = disabled;
    stateChanged();
}

void InlineButton::setAction(std::function<void()> action)
{
    // Only the callback changes: nothing redraws, and a press already queued keeps the copy of the
    // action it captured.
    m_action = std::move(action);
}

InlineButton::Look InlineButton::look() const
{
    // Prominent wins over the destructive role; the cancel role and no role both look plain.
    if (m_prominent)
        return Look::prominent;
    if (m_role == ButtonRole::destructive)
        return Look::destructive;
    return Look::plain;
}

QString InlineButton::shownText() const
{
    return m_isBusy ? busyText : m_title;
}

QSize InlineButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    int content = metrics.horizontalAdvance(shownText());
    if (m_isBusy)
        content += spinnerSide + spacing;
    // Example: a 40 px text while busy gives 40 + 16 + 6 = 62, raised to 76, plus 2 * 10 padding =
    // 96 px wide.
    const int width = std::max(content, minimumContentWidth) + 2 * horizontalPadding;
    // The same height busy or not, so nothing moves when the spinner comes.
    const int height = std::max(metrics.height(), spinnerSide) + 2 * verticalPadding;
    return {width, height};
}

QSize InlineButton::minimumSizeHint() const
{
    // Equal to sizeHint, so a layout never squeezes the button below its content.
    return sizeHint();
}

void InlineButton::paintEvent(QPaintEvent *)
{
    QColor foreground;
    QColor background;
    QColor border;
    // Plain reads its colours from the palette; prominent and destructive use fixed theme colours.
    switch (look()) {
    case Look::prominent:
        foreground = Qt::white;
        background = brandColor;
        border = brandColor;
        break;
    case Look::destructive:
        foreground = systemRed;
        background = withOpacity(systemRed, 0.08);
        border = withOpacity(systemRed, 0.22);
        break;
    case Look::plain:
        foreground = labelColor(palette());
        background = windowBackgroundColor(palette());
        border = lineColor(palette());
        break;
    }

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Busy or disabled, the panel, spinner and text are all drawn at 55% opacity.
    if (!isActive())
        painter.setOpacity(inactiveOpacity);
    const QRectF box = rect();
    paintRoundedPanel(painter, box, radius, background, border);

    const QFontMetrics metrics(font());
    const QString text = shownText();
    const int textWidth = metrics.horizontalAdvance(text);
    const int contentWidth = textWidth + (m_isBusy ? spinnerSide + spacing : 0);
    // Spinner and text are centred as one block; while busy the text starts after the spinner and
    // the gap.
    qreal x = (width() - contentWidth) / 2.0;
    if (m_isBusy) {
        paintSpinner(painter, QRectF(x, (height() - spinnerSide) / 2.0, spinnerSide, spinnerSide),
                     m_spinPhase, foreground);
        x += spinnerSide + spacing;
    }
    painter.setPen(foreground);
    painter.setFont(font());
    painter.drawText(QRectF(x, 0, textWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, text);

    // The focus ring goes back to full opacity even on a dimmed button, inset one pixel so the 2
    // px pen stays inside the rect.
    if (hasFocus()) {
        painter.setOpacity(1);
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
    }
}

void InlineButton::keyPressEvent(QKeyEvent *event)
{
    // Return and Enter press the button as Space does; auto-repeat is ignored, so a held key
    // presses once. The key is accepted even when the button is disabled, so it does not propagate
    // to the parent.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        !event->isAutoRepeat()) {
        if (isEnabled())
            click();
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void InlineButton::timerEvent(QTimerEvent *event)
{
    // Timers other than m_spin go to the base class; only m_spin advances the phase.
    if (event->timerId() != m_spin.timerId()) {
        QAbstractButton::timerEvent(event);
        return;
    }
    // Wraps from 11 back to 0.
    m_spinPhase = (m_spinPhase + 1) % spinnerSpokes;
    update();
}

void InlineButton::showEvent(QShowEvent *event)
{
    QAbstractButton::showEvent(event);
    // Visibility changes do not pass through stateChanged, so the timer is checked here and on
    // hide.
    updateSpinner();
}

void InlineButton::hideEvent(QHideEvent *event)
{
    QAbstractButton::hideEvent(event);
    updateSpinner();
}

void InlineButton::stateChanged()
{
    // Enabled only when neither busy nor disabled, so Qt itself refuses presses while busy.
    setEnabled(isActive());
    setAccessibleName(m_title);
    setAccessibleDescription(m_isBusy ? busyText : QString());
    // Exposes the role as a dynamic property: "destructive", "cancel", or empty for no role.
    setProperty("role", m_role == ButtonRole::destructive ? QStringLiteral("destructive")
                        : m_role == ButtonRole::cancel    ? QStringLiteral("cancel")
                                                          : QString());
    updateSpinner();
    // Title and busy state change the width, so the layout must ask sizeHint again.
    updateGeometry();
    update();
}

void InlineButton::updateSpinner()
{
    // The spinner turns only while someone can see it.
    if (m_isBusy && isVisible()) {
        // A running timer is left alone; starting it again would restart its interval.
        if (!m_spin.isActive())
            m_spin.start(spinnerTickMs, this);
    } else {
        m_spin.stop();
    }
}

void InlineButton::runAction()
{
    // A press while busy or disabled, or with no action set, does nothing. The queued lambda holds
    // its own copy of the action, so a later setAction does not change a press already queued.
    if (!isActive() || !m_action)
        return;
    // Not inside the click: an alert or a model change there would run within the press.
    QMetaObject::invokeMethod(
        this, [action = m_action] { action(); }, Qt::QueuedConnection);
}
