/*
 * Builds the maker's details section: a header with a logo and the company name, a grid of four
 * copyable contact rows, and a row of four QR-code cards. Images are files under one root folder:
 * the override set by setBundledImageRoot, or else the main bundle's resources path. Each
 * ResourceImage loads its file once, when it is made, and paints a fallback system symbol when no
 * image loads. InfoValueLabel adds whole-value selection and copying by shortcut or menu to
 * LineLimitLabel.
 */
#include "ui/pages/ProductInfoPanel.h"

#include "core/Theme.h"
#include "platform/Bundle.h"
#include "ui/Fonts.h"
#include "ui/Symbols.h"
#include "ui/controls/TextLabel.h"
#include "ui/pages/EqualColumns.h"
#include "ui/pages/MakerSettings.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// A function-local static, so the override lasts for the program's life and starts out empty;
// empty means there is no override.
QString &imageRootOverride()
{
    static QString folder;
    return folder;
}

// The override comes first, then the bundle. With neither, the result is empty and every
// bundledImage call returns nullopt.
QString imageRoot()
{
    if (!imageRootOverride().isEmpty())
        return imageRootOverride();
    if (const auto &bundle = platform::Bundle::main())
        return bundle->resourcesPath();
    return {};
}

constexpr int fallbackSymbolSize = 24;

} // namespace

std::optional<QImage> bundledImage(const QString &name, const QString &ext)
{
    const QString root = imageRoot();
    if (root.isEmpty())
        return std::nullopt;
    // The path is root/name.ext. For example, "qr-wecom" with "jpeg" gives root +
    // "/qr-wecom.jpeg"; no other extension is tried.
    const QFileInfo file(root + u'/' + name + u'.' + ext);
    // A folder of that name is no image either.
    if (!file.isFile())
        return std::nullopt;
    QImage image(file.filePath());
    // A file that exists but does not decode gives a null image, which is treated as missing.
    if (image.isNull())
        return std::nullopt;
    return image;
}

// Only images made after this call use the new folder; each ResourceImage has already loaded its
// image in its constructor.
void setBundledImageRoot(const QString &folder)
{
    imageRootOverride() = folder;
}

ResourceImage::ResourceImage(const QString &name, const QString &ext,
                             const QString &fallbackSystemName, QWidget *parent)
    : QWidget(parent)
    , m_image(bundledImage(name, ext))
    , m_fallback(fallbackSystemName)
{}

QRectF ResourceImage::imageBox() const
{
    // Scales the image to fit while keeping its aspect ratio, then centres it. A 200×100 image in
    // a 78×78 widget becomes 78×39 at (0, 19.5).
    if (m_image) {
        QSizeF size = QSizeF(m_image->size());
        size.scale(QSizeF(this->size()), Qt::KeepAspectRatio);
        return QRectF(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    }
    // The fallback symbol keeps a fixed size, centred, whatever the widget's size.
    const int side = Symbols::sideFor(fallbackSymbolSize);
    return QRectF((width() - side) / 2.0, (height() - side) / 2.0, side, side);
}

void ResourceImage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (m_image)
        painter.drawImage(imageBox(), *m_image);
    else
        Symbols::paint(painter, imageBox(), m_fallback, QFont::DemiBold, highlightColor);
}

InfoValueLabel::InfoValueLabel(const QString &text, QWidget *parent)
    : LineLimitLabel(1, text, uiFont(11, QFont::Medium), labelColor, parent)
{
    // Click focus is what lets keyPressEvent see the copy shortcut and focusOutEvent clear the
    // selection.
    setFocusPolicy(Qt::ClickFocus);
    setCursor(Qt::IBeamCursor);
}

void InfoValueLabel::copy() const
{
    QApplication::clipboard()->setText(text());
}

void InfoValueLabel::paintEvent(QPaintEvent *event)
{
    // The 30% highlight covers the first shown line's width, capped at the widget's width. It is
    // drawn before the base class paints, so the text sits on top of it.
    if (m_selected) {
        QPainter painter(this);
        QColor selection = palette().color(QPalette::Highlight);
        selection.setAlphaF(0.3);
        const int shown = fontMetrics().horizontalAdvance(shownLines().value(0));
        painter.fillRect(QRect(0, 0, std::min(shown, width()), height()), selection);
    }
    LineLimitLabel::paintEvent(event);
}

void InfoValueLabel::mousePressEvent(QMouseEvent *event)
{
    // Any press selects the whole value; partial selection is not possible.
    LineLimitLabel::mousePressEvent(event);
    m_selected = true;
    update();
}

void InfoValueLabel::keyPressEvent(QKeyEvent *event)
{
    // Only the copy shortcut, and only while selected, is handled here; every other key goes to
    // the base class.
    if (m_selected && event->matches(QKeySequence::Copy)) {
        copy();
        return;
    }
    LineLimitLabel::keyPressEvent(event);
}

void InfoValueLabel::focusOutEvent(QFocusEvent *event)
{
    LineLimitLabel::focusOutEvent(event);
    // The menu takes the focus while it is open; the selection stays for it.
    if (event->reason() == Qt::PopupFocusReason)
        return;
    m_selected = false;
    update();
}

void InfoValueLabel::contextMenuEvent(QContextMenuEvent *event)
{
    m_selected = true;
    update();
    // exec blocks until the menu closes. Its one action copies the whole value.
    QMenu menu(this);
    menu.addAction(QStringLiteral("复制"), this, [this] { copy(); });
    menu.exec(event->globalPos());
}

ProductInfoRow::ProductInfoRow(const QString &label, const QString &value, QWidget *parent)
    : RoundedFrame(9, windowBackgroundColor, lineColor, parent)
    , m_value(new InfoValueLabel(value))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 8, 10, 8);
    row->setSpacing(8);
    auto *caption = new ElidedLabel(label, uiFont(11, QFont::DemiBold), secondaryLabelColor);
    // The fixed caption width lines up where the values start across all rows.
    caption->setFixedWidth(58);
    row->addWidget(caption);
    row->addWidget(m_value, 1);
    // Ignored horizontally, so the row takes the width it is given rather than the width of its
    // value.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

QRCodeCard::QRCodeCard(const QString &title, const QString &subtitle, const QString &imageName,
                       const QString &imageExt, QWidget *parent)
    : RoundedFrame(12, windowBackgroundColor, lineColor, parent)
    , m_image(new ResourceImage(imageName, imageExt, QStringLiteral("qrcode")))
{
    // The image gets 78 px inside 6 px margins on a white box, so a QR code keeps a light
    // background in any palette.
    m_image->setFixedSize(78, 78);
    auto *box = new RoundedFrame(10, fixedColour(Qt::white), lineColor);
    auto *boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(6, 6, 6, 6);
    boxLayout->addWidget(m_image);

    auto *titleLabel = new TextLabel(title, uiFont(11, QFont::Bold), labelColor);
    titleLabel->setAlignment(Qt::AlignHCenter);
    auto *subtitleLabel = new ElidedLabel(subtitle, uiFont(10), secondaryLabelColor);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 10, 0, 10);
    column->setSpacing(7);
    column->addWidget(box, 0, Qt::AlignHCenter);
    column->addWidget(titleLabel);
    column->addWidget(subtitleLabel, 0, Qt::AlignHCenter);
}

ProductInfoPanel::ProductInfoPanel(QWidget *parent)
    : QWidget(parent)
    , m_logo(new ResourceImage(QStringLiteral("tqa-logo-wide"), QStringLiteral("png"),
                               QStringLiteral("leaf")))
{
    // The wide logo is scaled to fit into 138×42 and centred there.
    m_logo->setFixedSize(138, 42);
    auto *names = new QWidget;
    auto *namesLayout = new QVBoxLayout(names);
    namesLayout->setContentsMargins(0, 0, 0, 0);
    namesLayout->setSpacing(4);
    namesLayout->addWidget(
        new TextLabel(MakerSettings::companyName(), uiFont(14, QFont::Bold), labelColor));
    namesLayout->addWidget(
        new TextLabel(QStringLiteral("专注 DRG/DIP 数据技术服务与 AI 辅助医疗数据分析。"),
                      uiFont(12), secondaryLabelColor));
    auto *header = new QHBoxLayout;
    header->setSpacing(14);
    header->addWidget(m_logo, 0, Qt::AlignVCenter);
    header->addWidget(names, 1, Qt::AlignVCenter);

    m_rows = {
        new ProductInfoRow(QStringLiteral("公司官网"), MakerSettings::companyWebsite()),
        new ProductInfoRow(QStringLiteral("商务微信"), MakerSettings::businessWechat()),
        new ProductInfoRow(QStringLiteral("联系电话"), MakerSettings::businessPhone()),
        new ProductInfoRow(QStringLiteral("商务邮箱"), MakerSettings::businessEmail()),
    };
    auto *business = new QVBoxLayout;
    business->setSpacing(8);
    business->addWidget(
        new TextLabel(QStringLiteral("产品与商务信息"), uiFont(14, QFont::Bold), labelColor));
    business->addWidget(equalColumns(2, 8, 8, {m_rows.begin(), m_rows.end()}));

    // Each card's extension must match its file on disk, because bundledImage tries that one path
    // only and otherwise falls back to the qrcode symbol.
    m_qrCards = {
        new QRCodeCard(QStringLiteral("微信小程序"), QStringLiteral("Halvra"),
                       QStringLiteral("qr-miniprogram"), QStringLiteral("jpg")),
        new QRCodeCard(QStringLiteral("企业微信"), QStringLiteral("服务支持"),
                       QStringLiteral("qr-wecom"), QStringLiteral("jpeg")),
        new QRCodeCard(QStringLiteral("商务微信"), MakerSettings::businessWechat(),
                       QStringLiteral("qr-wechat"), QStringLiteral("png")),
        new QRCodeCard(QStringLiteral("公众号"), MakerSettings::officialAccount(),
                       QStringLiteral("qr-official"), QStringLiteral("jpeg")),
    };

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    layout->addLayout(header);
    layout->addLayout(business);
    layout->addWidget(equalColumns(4, 10, 10, {m_qrCards.begin(), m_qrCards.end()}));
}
