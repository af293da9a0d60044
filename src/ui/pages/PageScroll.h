#pragma once

#include <QScrollArea>

class AuthToolModel;
class OperationBanner;
class QVBoxLayout;

// A page the tool draws itself: a frameless area that scrolls vertically only, around a
// column of at most `maxWidth` at the leading edge, ending in a stretch. Its operation
// banner follows the model's message under the page title.
class PageScroll : public QScrollArea
{
    Q_OBJECT

public:
    PageScroll(int maxWidth, int spacing, QWidget *parent = nullptr);

    // The column the page's children go into, top to bottom.
    QWidget *column() const { return m_column; }
    // Adds `widget` below the ones already there.
    void add(QWidget *widget);
    // The operation banner, present while the model's message is not empty (not trimmed).
    void addOperationBanner(AuthToolModel &model);
    OperationBanner *operationBanner() const { return m_banner; }

private:
    void refreshOperationBanner(AuthToolModel &model);

    QWidget *m_column;
    QVBoxLayout *m_layout;
    OperationBanner *m_banner = nullptr;
};
