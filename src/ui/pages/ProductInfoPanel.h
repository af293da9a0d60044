#pragma once

#include "ui/controls/LineLimitLabel.h"
#include "ui/controls/RoundedFrame.h"

#include <QImage>
#include <QWidget>

#include <optional>

// The image resource `name`.`ext` of the application, by exact name and extension;
// nothing when it is missing or not an image.
std::optional<QImage> bundledImage(const QString &name, const QString &ext);
// Tests: the folder images are looked up in instead of the bundle's resources; empty
// restores the bundle's.
void setBundledImageRoot(const QString &folder);

// A resource image scaled to fit its frame, or the fallback symbol at its natural size,
// centred, where the resource cannot be loaded.
class ResourceImage final : public QWidget
{
    Q_OBJECT

public:
    ResourceImage(const QString &name, const QString &ext, const QString &fallbackSystemName,
                  QWidget *parent = nullptr);

    bool showsImage() const { return m_image.has_value(); }
    const QString &fallbackSystemName() const { return m_fallback; }
    // Where the image is painted within the frame.
    QRectF imageBox() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<QImage> m_image;
    QString m_fallback;
};

// A value on one line, cut at the tail, that selects as a whole on click: Ctrl+C and the
// "复制" menu copy the full text.
class InfoValueLabel final : public LineLimitLabel
{
    Q_OBJECT

public:
    InfoValueLabel(const QString &text, QWidget *parent = nullptr);

    bool isSelected() const { return m_selected; }
    void copy() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    bool m_selected = false;
};

// A caption and one contact detail.
class ProductInfoRow final : public RoundedFrame
{
    Q_OBJECT

public:
    ProductInfoRow(const QString &label, const QString &value, QWidget *parent = nullptr);

    InfoValueLabel *valueLabel() const { return m_value; }

private:
    InfoValueLabel *m_value;
};

// A QR code in a white bordered box over its channel and account.
class QRCodeCard final : public RoundedFrame
{
    Q_OBJECT

public:
    QRCodeCard(const QString &title, const QString &subtitle, const QString &imageName,
               const QString &imageExt, QWidget *parent = nullptr);

    ResourceImage *image() const { return m_image; }

private:
    ResourceImage *m_image;
};

// Who makes the tool and how to reach them: logo and company line, four contact rows and
// four QR codes in one row.
class ProductInfoPanel final : public QWidget
{
    Q_OBJECT

public:
    explicit ProductInfoPanel(QWidget *parent = nullptr);

    ResourceImage *logo() const { return m_logo; }
    const QList<ProductInfoRow *> &rows() const { return m_rows; }
    const QList<QRCodeCard *> &qrCards() const { return m_qrCards; }

private:
    ResourceImage *m_logo;
    QList<ProductInfoRow *> m_rows;
    QList<QRCodeCard *> m_qrCards;
};
