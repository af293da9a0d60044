#pragma once

#include "ui/controls/InlineButton.h"
#include "ui/controls/RoundedFrame.h"

#include <QColor>
#include <QString>
#include <QToolButton>

#include <functional>
#include <optional>

class CardBadge;
class CardTile;
class QAction;
class QMenu;
class QVBoxLayout;
class TextLabel;

// The "更多" label of a card: a frameless button that opens its menu at once, held at its
// own size. Tab focus only; Space, Return and Enter open the menu.
class MoreMenuButton final : public QToolButton
{
    Q_OBJECT

public:
    explicit MoreMenuButton(QMenu *menu, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;
};

// The one frame of the product cards: a tinted tile with a short word, the title with an
// optional badge, the version line, the main button and the "更多" menu; below the header
// each section follows a divider. It reads nothing from the model: a card fills it and
// updates the parts in place.
class ProductCardFrame : public RoundedFrame
{
    Q_OBJECT

public:
    struct Badge
    {
        QString text;
        QColor color;
        bool operator==(const Badge &) const = default;
    };

    ProductCardFrame(const QString &tileWord, const QColor &tileColor, int tileWordSize,
                     const QString &title, const std::optional<Badge> &badge,
                     const QString &versionLine, QWidget *parent = nullptr);

    QString title() const;
    std::optional<Badge> badge() const;
    void setBadge(const std::optional<Badge> &badge);
    QString versionLine() const;
    void setVersionLine(const QString &versionLine);

    // The main button: prominent, no role.
    InlineButton *mainButton() const { return m_mainButton; }
    MoreMenuButton *moreButton() const { return m_moreButton; }
    QMenu *menu() const { return m_menu; }

    // An entry of the "更多" menu, run at once when chosen. The destructive role is marked
    // on the action (property "role") and drawn like the others.
    QAction *addMenuEntry(const QString &title, std::optional<ButtonRole> role,
                          std::function<void()> action);
    void addMenuDivider();
    // A section below the header, after a divider.
    void addSection(QWidget *section);

private:
    CardTile *m_tile;
    TextLabel *m_title;
    CardBadge *m_badge;
    TextLabel *m_versionLine;
    InlineButton *m_mainButton;
    QMenu *m_menu;
    MoreMenuButton *m_moreButton;
    QVBoxLayout *m_stack;
};
