#pragma once

#include <QDialog>
#include <QPointer>
#include <QUuid>
#include <QWidget>

class AuthToolModel;
struct WebAuthSession;

// The main window's root view. It reads the model and presents the login sheet while the
// model holds a login session.
class ContentView final : public QWidget
{
    Q_OBJECT

public:
    // The smallest frame the window's content may have.
    static constexpr QSize minimumFrame{980, 660};

    explicit ContentView(AuthToolModel &model, QWidget *parent = nullptr);

    // The login sheet being shown, if any.
    QDialog *loginSheet() const { return m_loginSheet; }

private:
    void refresh();
    void presentLoginSheet(const WebAuthSession &session);
    void dismissLoginSheet();

    AuthToolModel &m_model;
    QPointer<QDialog> m_loginSheet;
    QUuid m_loginSheetSessionID;
};
