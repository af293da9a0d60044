#pragma once

#include "ui/controls/ColourRole.h"

#include <QHash>
#include <QWidget>

// Plain text in at most `maxLines` lines; when it needs more, "…" ends the last one. The
// whole text stays in text(), the accessible name and, while cut, the tooltip.
class LineLimitLabel : public QWidget
{
    Q_OBJECT

public:
    LineLimitLabel(int maxLines, const QString &text, const QFont &font, ColourRole color,
                   QWidget *parent = nullptr);

    const QString &text() const { return m_text; }
    void setText(const QString &text);
    void setColor(ColourRole color);
    // Whether the text is cut at the present width.
    bool isCut() const;
    // The lines as painted at the present width.
    QStringList shownLines() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    struct Layout
    {
        QStringList lines;
        bool cut = false;
    };
    Layout layoutFor(int width) const;
    Layout computeLayout(int width) const;
    void textOrWidthChanged();

    int m_maxLines;
    QString m_text;
    ColourRole m_color;
    // Layouts asked for by width, since the last change of text or font: a layout pass asks
    // for the same widths many times, and shaping Chinese text is not cheap.
    mutable QHash<int, Layout> m_layouts;
};

// One line, cut at the tail.
class ElidedLabel final : public LineLimitLabel
{
    Q_OBJECT

public:
    ElidedLabel(const QString &text, const QFont &font, ColourRole color, QWidget *parent = nullptr)
        : LineLimitLabel(1, text, font, color, parent)
    {}
};
