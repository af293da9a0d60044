#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

// A symbol in the secondary text colour of the palette in effect when painted.
class SecondarySymbol final : public QWidget
{
    Q_OBJECT

public:
    SecondarySymbol(const QString &symbol, int pixelSize, QFont::Weight weight,
                    QWidget *parent = nullptr);

    const QString &symbol() const { return m_symbol; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
    int m_pixelSize;
    QFont::Weight m_weight;
};

// A number in white, bold, centred on a filled circle.
class NumberCircle final : public QWidget
{
    Q_OBJECT

public:
    NumberCircle(const QString &number, int side, int textSize, const QColor &fill,
                 QWidget *parent = nullptr);

    const QString &number() const { return m_number; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_number;
    int m_textSize;
    QColor m_fill;
};

// One line of text cut at the tail to the width it gets, measured as it is painted.
class TailCutText final : public QWidget
{
    Q_OBJECT

public:
    TailCutText(const QString &text, const QFont &font, QWidget *parent = nullptr);

    const QString &text() const { return m_text; }
    // The text as painted at the present width.
    QString shownText() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
};
