#pragma once

#include "ui/pages/AppPage.h"
#include "ui/pages/OnlinePagePanel.h"

#include <QDialog>
#include <QPointer>
#include <QUuid>
#include <QWidget>

class AuthToolModel;
class Sidebar;
struct WebAuthSession;

// The main window's root view: the sidebar, a thin line, and the page area showing the
// selected page; the login sheet over all of it while the model holds a login session.
// Showing another page deletes the one shown before and builds the new one.
class ContentView final : public QWidget
{
    Q_OBJECT

public:
    // The smallest frame the window's content may have.
    static constexpr QSize minimumFrame{980, 660};
    static constexpr int pagePadding = 24;
    static constexpr int pageAreaMinimumWidth = 700;

    // `webAreas` hands the online pages their web pages; the tool's loads the plugin.
    explicit ContentView(AuthToolModel &model, QWidget *parent = nullptr);
    ContentView(AuthToolModel &model, WebAreaSource webAreas, QWidget *parent = nullptr);

    // The login sheet being shown, if any.
    QDialog *loginSheet() const { return m_loginSheet; }

    AppPage selectedPage() const { return m_selectedPage; }
    void setSelectedPage(AppPage page);
    // The page view now shown.
    QWidget *currentPage() const { return m_currentPage; }
    Sidebar *sidebar() const { return m_sidebar; }
    QWidget *pageArea() const { return m_pageArea; }

private:
    void showPage(AppPage page);
    QWidget *makePage(AppPage page);
    void refresh();
    void presentLoginSheet(const WebAuthSession &session);
    void dismissLoginSheet();

    AuthToolModel &m_model;
    WebAreaSource m_webAreas;
    AppPage m_selectedPage = AppPage::overview;
    Sidebar *m_sidebar = nullptr;
    QWidget *m_pageArea = nullptr;
    QWidget *m_currentPage = nullptr;
    QPointer<QDialog> m_loginSheet;
    QUuid m_loginSheetSessionID;
};
