#pragma once

#include "ui/pages/PageScroll.h"

class ActionRow;
class AuthToolModel;
class InlineButton;
class ProductInfoPanel;
class QAbstractButton;

// "帮助支持": three pages of the site in the browser, the tool's own version with its update
// or check, the support contact, the getting-started steps and, folded away, the maker's
// details and QR codes.
class GuidePanel final : public PageScroll
{
    Q_OBJECT

public:
    static constexpr int columnWidth = 920;

    explicit GuidePanel(AuthToolModel &model, QWidget *parent = nullptr);

    const QList<ActionRow *> &actionRows() const { return m_rows; }
    InlineButton *updateButton() const { return m_updateButton; }
    QAbstractButton *disclosureToggle() const { return m_toggle; }
    bool isDisclosed() const;
    // Made when the section is first opened.
    ProductInfoPanel *productInfo() const { return m_productInfo; }
    void setDisclosed(bool open);

private:
    class DisclosureToggle;

    void refresh();

    AuthToolModel &m_model;
    QList<ActionRow *> m_rows;
    InlineButton *m_updateButton = nullptr;
    QAbstractButton *m_toggle = nullptr;
    QWidget *m_disclosureContent = nullptr;
    ProductInfoPanel *m_productInfo = nullptr;
};
