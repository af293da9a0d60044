#pragma once

#include <QWidget>

class TextLabel;

// A bold title over a secondary text, both wrapping and always shown whole.
class HeadingStack : public QWidget
{
    Q_OBJECT

public:
    QString title() const;
    void setTitle(const QString &title);

protected:
    HeadingStack(const QString &title, int titleSize, const QString &detail, int detailSize,
                 int spacing, QWidget *parent);

    QString detail() const;
    void setDetail(const QString &detail);

private:
    TextLabel *m_title;
    TextLabel *m_detail;
};
