#pragma once

#include <QAbstractButton>
#include <QWidget>

#include <functional>

// One page in the sidebar: its symbol and title, brand-coloured on a white rounded highlight
// while its page is shown. The margin around the label belongs to the highlight but does
// not take clicks.
class SidebarItem final : public QWidget
{
    Q_OBJECT

public:
    SidebarItem(const QString &symbol, const QString &title, bool isActive,
                std::function<void()> action, QWidget *parent = nullptr);

    const QString &title() const { return m_title; }
    bool isActive() const { return m_isActive; }
    void setActive(bool isActive);
    // The part that takes clicks.
    QAbstractButton *button() const { return m_button; }
    // What symbol and title are painted in.
    QColor foregroundColor() const;
    QColor highlightColor() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    class Label;

    QString m_symbol;
    QString m_title;
    bool m_isActive;
    QAbstractButton *m_button;
};
