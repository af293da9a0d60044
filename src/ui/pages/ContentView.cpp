#include "ui/pages/ContentView.h"

#include "model/AuthToolModel.h"
#include "ui/ModelObserver.h"

#include <QDialog>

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
    // A session with another identity gets a fresh sheet. A sheet the user closed by other
    // means stays closed for its session; the model is not written from here.
    if (session->id == m_loginSheetSessionID)
        return;
    dismissLoginSheet();
    m_loginSheetSessionID = session->id;
    presentLoginSheet();
}

void ContentView::presentLoginSheet()
{
    auto *sheet = new QDialog(this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    m_loginSheet = sheet;
    sheet->open();
}

void ContentView::dismissLoginSheet()
{
    m_loginSheetSessionID = QUuid();
    if (m_loginSheet)
        m_loginSheet->close();
}
