/*
 * A scroll area whose content is one row. The row holds the width-capped column, top-aligned at
 * the left, and a trailing stretch. The column's layout ends in a stretch, and add inserts above
 * it, so items stack from the top in the order they were added. addOperationBanner makes the
 * banner and keeps it in step through a ModelObserver.
 */
#include "ui/pages/PageScroll.h"

#include "model/AuthToolModel.h"
#include "ui/ModelObserver.h"
#include "ui/controls/OperationBanner.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

PageScroll::PageScroll(int maxWidth, int spacing, QWidget *parent)
    : QScrollArea(parent)
    , m_column(new QWidget)
    , m_layout(new QVBoxLayout(m_column))
{
    setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, so below maxWidth the column narrows with the
    // window instead of scrolling sideways.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The window's background shows through.
    viewport()->setAutoFillBackground(false);

    auto *content = new QWidget;
    content->setAutoFillBackground(false);
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_column->setMaximumWidth(maxWidth);
    m_column->setMinimumWidth(0);
    m_column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Any width beyond maxWidth falls to the trailing stretch, which keeps the column at the left
    // edge.
    row->addWidget(m_column, 1, Qt::AlignTop);
    row->addStretch(0);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(spacing);
    m_layout->addStretch(1);
    setWidget(content);
}

void PageScroll::add(QWidget *widget)
{
    // count() - 1 is the final stretch. After a title and a banner, count is 3, so the next widget
    // goes in at index 2, just above the stretch.
    m_layout->insertWidget(m_layout->count() - 1, widget);
}

void PageScroll::addOperationBanner(AuthToolModel &model)
{
    m_banner = new OperationBanner(model.operationMessage(), model.operationTone());
    add(m_banner);
    new ModelObserver(
        model, [this, &model] { refreshOperationBanner(model); }, this);
    // Sets the banner's message, tone and visibility at once, before any model change.
    refreshOperationBanner(model);
}

void PageScroll::refreshOperationBanner(AuthToolModel &model)
{
    const QString &message = model.operationMessage();
    m_banner->setMessage(message);
    m_banner->setTone(model.operationTone());
    m_banner->setVisible(!message.isEmpty());
}
