#pragma once

#include "ui/controls/ColourRole.h"

#include <QWidget>

class QPainter;

// Paints a rounded panel into `box`: the fill, then a 1-pixel outline inside the edge (none
// when `outline` is fully transparent).
void paintRoundedPanel(QPainter &painter, const QRectF &box, qreal radius, const QColor &fill,
                       const QColor &outline);

// A rounded panel painted as one: fill, then a 1-pixel outline inside the edge. Colours are
// taken from the palette at paint time. Children lie on top of it.
class RoundedFrame : public QWidget
{
    Q_OBJECT

public:
    // A radius that makes the corners half the height (a capsule).
    static constexpr qreal capsule = -1;

    // An empty `outline` draws none.
    RoundedFrame(qreal radius, ColourRole fill, ColourRole outline, QWidget *parent = nullptr);

    void setRadius(qreal radius);
    void setFill(ColourRole fill);
    void setOutline(ColourRole outline);
    // The colours as they would be painted now.
    QColor fillColor() const;
    QColor outlineColor() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    qreal m_radius;
    ColourRole m_fill;
    ColourRole m_outline;
};
