#include "ui/pages/ContentView.h"

#include "model/AuthToolModel.h"
#include "ui/ModelObserver.h"
#include "ui/pages/WebAuthSheet.h"

#include <QDialog>
#include <QVBoxLayout>

namespace {

const QString sheetClosedText = QStringLiteral("登录窗口已关闭，请重新点击“登录”。");

} // namespace

ContentView::ContentView(AuthToolModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setMinimumSize(minimumFrame);
    new ModelObserver(
        m_model, [this] { refresh(); }, this);
    refresh();
}

void ContentView::refresh()
{
    const auto &session = m_model.webAuthSession();
    if (!session) {
        dismissLoginSheet();
        return;
    }
    // A session with another identity gets a fresh sheet.
    if (session->id == m_loginSheetSessionID)
        return;
    dismissLoginSheet();
    m_loginSheetSessionID = session->id;
    presentLoginSheet(*session);
}

void ContentView::presentLoginSheet(const WebAuthSession &session)
{
    auto *sheet = new QDialog(this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    auto *layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    AuthToolModel &model = m_model;
    layout->addWidget(new WebAuthSheet(
        session, [&model] { model.cancelLoginAuthorization(sheetClosedText); },
        [&model](const QString &message) { model.cancelLoginAuthorization(message); }, sheet));
    // Gone by other means (Esc, the window's close): the session is cleared and nothing is
    // called; the sign-in notices at its next poll.
    const QUuid id = session.id;
    connect(sheet, &QDialog::finished, this, [this, id] {
        const auto &current = m_model.webAuthSession();
        if (current && current->id == id)
            m_model.set(m_model.webAuthSession, std::nullopt);
    });
    m_loginSheet = sheet;
    sheet->open();
}

void ContentView::dismissLoginSheet()
{
    m_loginSheetSessionID = QUuid();
    if (!m_loginSheet)
        return;
    // Closed for the model: nothing is written back.
    disconnect(m_loginSheet, &QDialog::finished, this, nullptr);
    m_loginSheet->close();
}
