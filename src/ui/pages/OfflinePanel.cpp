#include "ui/pages/OfflinePanel.h"

#include "core/Theme.h"
#include "ui/Fonts.h"
#include "ui/controls/SymbolView.h"
#include "ui/controls/TextLabel.h"

#include <QVBoxLayout>

OfflinePanel::OfflinePanel(QWidget *parent)
    : RoundedFrame(12, softPanelColor, lineColor, parent)
{
    auto *sentence = new TextLabel(
        QStringLiteral("联网后可查看服务方案、账单、积分和 API 设置；我的产品仍可管理。"),
        uiFont(13), secondaryLabelColor);
    sentence->setAlignment(Qt::AlignHCenter);
    sentence->setMaximumWidth(420);

    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    layout->addStretch(1);
    layout->addWidget(
        new SymbolView(QStringLiteral("wifi.slash"), 28, QFont::DemiBold, systemOrange), 0,
        Qt::AlignHCenter);
    layout->addWidget(
        new TextLabel(QStringLiteral("当前离线"), uiFont(16, QFont::Bold), labelColor), 0,
        Qt::AlignHCenter);
    layout->addWidget(sentence, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}
