/*
 * Builds two framed help-page pieces. The first is a one-line strip of numbered step labels with
 * chevrons between them. The second is a card for a single step, with a wrapping title and detail.
 */
#include "ui/pages/GuideFlowStrip.h"

#include "core/Theme.h"
#include "ui/Fonts.h"
#include "ui/controls/LineLimitLabel.h"
#include "ui/controls/TextLabel.h"
#include "ui/pages/PageParts.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

GuideFlowStrip::GuideFlowStrip(QWidget *parent)
    : RoundedFrame(12, softPanelColor, lineColor, parent)
    , m_steps{QStringLiteral("安装管理器"), QStringLiteral("左下角登录"),
              QStringLiteral("添加 WPS 入口"), QStringLiteral("打开 WPS 使用")}
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(10);
    // The numbers count from 1, and each label is kept in m_labels so stepLabels returns them in
    // step order.
    for (int i = 0; i < m_steps.size(); ++i) {
        auto *step = new QHBoxLayout;
        step->setSpacing(8);
        step->addWidget(new NumberCircle(QString::number(i + 1), 22, 11, brandColor));
        auto *label = new TailCutText(m_steps.at(i), uiFont(12, QFont::DemiBold));
        m_labels.append(label);
        // Stretch 1 lets each label take spare width inside its own step.
        step->addWidget(label, 1);
        row->addLayout(step);
        // A chevron follows every step but the last, so four steps get three chevrons.
        if (i < m_steps.size() - 1)
            row->addWidget(new SecondarySymbol(QStringLiteral("chevron.right"), 10, QFont::Bold));
    }
    // The trailing stretch collects leftover width at the end, keeping the steps at the leading
    // edge when the strip is wide.
    row->addStretch(1);
}

GuideStep::GuideStep(const QString &number, const QString &title, const QString &detail,
                     QWidget *parent)
    : RoundedFrame(12, softPanelColor, lineColor, parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(13, 13, 13, 13);
    row->setSpacing(13);
    // Top-aligned so the circle stays beside the title when the detail wraps onto several lines.
    row->addWidget(new NumberCircle(number, 24, 12, highlightColor), 0, Qt::AlignTop);
    auto *texts = new QWidget;
    auto *column = new QVBoxLayout(texts);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    column->addWidget(new TextLabel(title, uiFont(14, QFont::Bold), labelColor));
    column->addWidget(new TextLabel(detail, uiFont(12), secondaryLabelColor));
    row->addWidget(texts, 1, Qt::AlignTop);
}
