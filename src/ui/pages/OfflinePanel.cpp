#include "ui/pages/OfflinePanel.h"

#include "core/Theme.h"
#include "ui/Fonts.h"
#include "ui/controls/SymbolView.h"
#include "ui/controls/TextLabel.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

OfflinePanel::OfflinePanel(QWidget *parent)
    : RoundedFrame(12, softPanelColor, lineColor, parent)
{
    auto *sentence = new TextLabel(
        QStringLiteral("联网后可查看服务方案、账单、积分和 API 设置；我的产品仍可管理。"),
        uiFont(13), secondaryLabelColor);
    sentence->setAlignment(Qt::AlignHCenter);
    sentence->setMaximumWidth(maxSentenceWidth);
    // Not aligned within the column, which would hold it at its one-line size: it takes up
    // to its maximum first, centred between two equal spacers, and wraps below that.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    sentence->setSizePolicy(policy);
    auto *sentenceRow = new QHBoxLayout;
    sentenceRow->addSpacerItem(new QSpacerItem(0, 0, QSizePolicy::Preferred));
    sentenceRow->addWidget(sentence);
    sentenceRow->addSpacerItem(new QSpacerItem(0, 0, QSizePolicy::Preferred));

    auto *layout = new QVBoxLayout(this);
    // Keeps the wrapped sentence off the outline in a narrow area.
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(10);
    layout->addStretch(1);
    layout->addWidget(
        new SymbolView(QStringLiteral("wifi.slash"), 28, QFont::DemiBold, systemOrange), 0,
        Qt::AlignHCenter);
    layout->addWidget(
        new TextLabel(QStringLiteral("当前离线"), uiFont(16, QFont::Bold), labelColor), 0,
        Qt::AlignHCenter);
    layout->addLayout(sentenceRow);
    layout->addStretch(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}
