#pragma once

#include "ui/controls/RoundedFrame.h"

#include <QStringList>

class TailCutText;

// The getting-started strip of the help page: four numbered steps in one framed line, a
// chevron between two steps. Step texts that do not fit are cut at the tail.
class GuideFlowStrip final : public RoundedFrame
{
    Q_OBJECT

public:
    explicit GuideFlowStrip(QWidget *parent = nullptr);

    const QStringList &steps() const { return m_steps; }
    const QList<TailCutText *> &stepLabels() const { return m_labels; }

private:
    QStringList m_steps;
    QList<TailCutText *> m_labels;
};

// One numbered step as a card: the number on a circle beside a bold title over a detail
// that wraps and is never cut.
class GuideStep final : public RoundedFrame
{
    Q_OBJECT

public:
    GuideStep(const QString &number, const QString &title, const QString &detail,
              QWidget *parent = nullptr);
};
