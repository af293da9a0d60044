/*
 * Helpers for widget tests: finding a widget by the name assistive technology reads, a fixed dark
 * palette, and a paint counter. The counter is an event filter, installed either on a root and its
 * current children or on the whole application. It only counts and never stops an event, so the
 * widgets paint as usual.
 */
#pragma once

#include <QAccessible>
#include <QColor>
#include <QCoreApplication>
#include <QEvent>
#include <QHash>
#include <QPalette>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <algorithm>

// The first widget under `root` whose accessible name is `name`, as assistive technology
// reads it.
template <typename T = QWidget> T *findByAccessibleName(QWidget *root, const QString &name)
{
    // findChildren searches the whole subtree but never returns root itself, so root's own name is
    // not checked.
    for (T *widget : root->findChildren<T *>()) {
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
        // Widgets with no accessible interface are skipped, not treated as unnamed.
        if (accessible && accessible->text(QAccessible::Name) == name)
            return widget;
    }
    return nullptr;
}

// A dark appearance as the system would hand it over.
inline QPalette darkPalette()
{
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(40, 40, 42));
    palette.setColor(QPalette::WindowText, Qt::white);
    palette.setColor(QPalette::Base, QColor(30, 30, 32));
    palette.setColor(QPalette::Text, Qt::white);
    palette.setColor(QPalette::Mid, QColor(92, 92, 96));
    palette.setColor(QPalette::Highlight, QColor(10, 132, 255));
    return palette;
}

// Counts paint events per widget: of a root and the widgets in it, or of every widget of
// the application while the counter lives.
class PaintCounter final : public QObject
{
public:
    PaintCounter() { QCoreApplication::instance()->installEventFilter(this); }
    explicit PaintCounter(QWidget *root)
    {
        // Only widgets that exist now get the filter; children added later are not counted.
        root->installEventFilter(this);
        for (QWidget *child : root->findChildren<QWidget *>())
            child->installEventFilter(this);
    }
    // Removing an application filter that was never installed does nothing, and filters on widgets
    // go away when this object is destroyed.
    ~PaintCounter() override { QCoreApplication::instance()->removeEventFilter(this); }
    Q_DISABLE_COPY_MOVE(PaintCounter)

    int of(QObject *widget) const { return m_paints.value(widget); }
    // 0 when nothing has painted since the last reset.
    int most() const
    {
        int most = 0;
        for (int n : m_paints)
            most = std::max(most, n);
        return most;
    }
    int total() const
    {
        int total = 0;
        for (int n : m_paints)
            total += n;
        return total;
    }
    void reset() { m_paints.clear(); }
    // Widgets painted more than once, each as class name, count and accessible name, joined by
    // commas for a failure message. The cast assumes every counted object is a widget.
    QString twice() const
    {
        QStringList names;
        for (auto it = m_paints.cbegin(); it != m_paints.cend(); ++it)
            if (it.value() > 1)
                names.append(QString::fromLatin1(it.key()->metaObject()->className()) + u' ' +
                             QString::number(it.value()) + u' ' +
                             static_cast<QWidget *>(it.key())->accessibleName());
        return names.join(u", ");
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++m_paints[watched];
        // Returning false passes the paint on to the widget.
        return false;
    }

private:
    // Keyed by object address; a destroyed widget keeps its entry until reset().
    QHash<QObject *, int> m_paints;
};
