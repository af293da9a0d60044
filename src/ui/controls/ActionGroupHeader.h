#pragma once

#include <QWidget>

class TextLabel;

// The caption of a group of actions, in capitals where letters have case.
class ActionGroupHeader final : public QWidget
{
    Q_OBJECT

public:
    explicit ActionGroupHeader(const QString &title, QWidget *parent = nullptr);

    const QString &title() const { return m_title; }
    void setTitle(const QString &title);
    // The caption as shown.
    QString shownText() const;

private:
    QString m_title;
    TextLabel *m_text;
};
