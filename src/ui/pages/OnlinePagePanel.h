#pragma once

#include "ui/WebView.h"

#include <QColor>
#include <QList>
#include <QUuid>
#include <QWidget>

class AuthToolModel;
class QAbstractButton;
class RoundedFrame;
class TextLabel;

// One web page of the service shown inside the window.
struct OnlineDestination final
{
    OnlineDestination(const QString &title, const QString &symbol, const QString &path,
                      const QString &detail);

    QUuid id;
    QString title;
    QString symbol;
    QString path;
    QString detail;

    // The plan page's one entry and the account page's six, made afresh on every call.
    static QList<OnlineDestination> servicePlanEntries();
    static QList<OnlineDestination> accountEntries();
};

// A page of the service's web pages: the title, one chip per entry (none for a single
// entry), the chosen entry's description and its web page, loaded in place when another
// chip is chosen. Each showing starts at the first entry.
class OnlinePagePanel final : public QWidget
{
    Q_OBJECT

public:
    // `entries` holds at least one entry.
    OnlinePagePanel(AuthToolModel &model, const QString &title, const QString &subtitle,
                    QList<OnlineDestination> entries, WebAreaSource webAreas = {},
                    QWidget *parent = nullptr);

    int selectedIndex() const { return m_selectedIndex; }
    void setSelectedIndex(int index);
    const OnlineDestination &currentEntry() const;
    const QList<OnlineDestination> &entries() const { return m_entries; }
    // The chips in list order; empty for a single entry.
    const QList<QAbstractButton *> &chips() const { return m_chips; }
    QString detailText() const;
    WebView *webView() const { return m_webView; }

    // A chip's colour: "AI" in the title gives the AI colour, else "积分" the highlight
    // colour, else the brand colour.
    static QColor entryColor(const OnlineDestination &entry);

private:
    class Chip;

    AuthToolModel &m_model;
    QList<OnlineDestination> m_entries;
    int m_selectedIndex = 0;
    QList<QAbstractButton *> m_chips;
    TextLabel *m_detail;
    WebView *m_webView;
};
