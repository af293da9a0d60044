// The model's sign-in: a login opened at the service, its page shown in the login sheet,
// the service asked every few seconds whether the user has finished there, and the issued
// session stored and published. The sheet's close button ends it through the cancel.

#include "model/AuthToolModel.h"

#include "core/AuthToolError.h"
#include "model/BusyFlag.h"
#include "service/ManagerSessionStore.h"

#include <QPointer>

namespace {

const QString invalidSessionText = QStringLiteral("管理器登录状态无效，请重新登录。");

// Whether the poll may send its next status query: the model is there, nobody cancelled,
// and the sheet of this sign-in is still the one shown.
QCoro::Task<bool> sheetStillOpen(QPointer<AuthToolModel> model, QUuid sessionID)
{
    co_return model && !model->activeWebAuthFailureMessage &&
        model->activeWebAuthSessionID == sessionID && model->webAuthSession() &&
        model->webAuthSession()->id == sessionID;
}

void endSheet(AuthToolModel &model)
{
    model.activeWebAuthSessionID.reset();
    model.activeWebAuthFailureMessage.reset();
    model.set(model.webAuthSession, std::nullopt);
}

QCoro::Task<> signIn(QPointer<AuthToolModel> model,
                     AuthToolModel::StoredSessionReader readStoredSession)
{
    if (!model || model->isAuthorizing())
        co_return;
    if (!model->requireOnline(QStringLiteral("登录")))
        co_return;
    // Cleared as the very last thing on every way out.
    const BusyFlag busy(model, &AuthToolModel::isAuthorizing);
    model->showOperation(QStringLiteral("正在打开登录授权窗口..."), OperationTone::info);
    model->appendLog(QStringLiteral("开始登录授权"));

    const ClientAuthAPI api = model->apiClient();
    std::exception_ptr failure;
    try {
        const StartAuthResult login = co_await api.startManagerSession();
        if (!model)
            co_return;
        const WebAuthSession session(login.loginURL);
        model->activeWebAuthSessionID = session.id;
        model->activeWebAuthFailureMessage.reset();
        model->set(model->webAuthSession, session);
        model->showOperation(QStringLiteral("请在弹出的本地窗口中完成登录或扫码。"),
                             OperationTone::info);
        // The login's id lets whoever holds it finish the login: it stays out of the log.
        model->appendLog(QStringLiteral("授权会话已创建"));

        // A named object, not a temporary of the co_await expression: g++ 12 destroys such
        // temporaries twice, and this one holds the model's weak pointer.
        const QUuid sessionID = session.id;
        const ClientAuthAPI::ContinueCondition stillOpen = [model, sessionID] {
            return sheetStillOpen(model, sessionID);
        };
        const ReadyAuthResult ready = co_await api.poll(login.authId, login.expiresIn, stillOpen);
        if (!model)
            co_return;
        ManagerSessionStore::write(ManagerSessionRecord::fromData(ready.data));
        // A file gone again right after the write is no signed-in account.
        const auto stored = readStoredSession();
        if (!stored)
            throw AuthToolError::credentialInvalid(invalidSessionText);
        const ReadyAuthResult account = co_await api.managerSession(stored->token());
        if (!model)
            co_return;
        ManagerSessionStore::write(stored->mergedSessionRecord(account.data));

        endSheet(*model);
        model->loadManagerSession();
        model->showOperation(QStringLiteral("管理器账号已登录。"), OperationTone::success);
        model->appendLog(QStringLiteral("管理器 session 已写入本机私有文件"));
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!model)
        co_return;
    const QString reason =
        model->activeWebAuthFailureMessage.value_or(localizedDescription(failure));
    endSheet(*model);
    const QString text = QStringLiteral("授权失败：") + reason;
    model->showOperation(text, OperationTone::error);
    model->appendLog(text);
}

} // namespace

QCoro::Task<> AuthToolModel::startLoginAuthorization(bool forceLogin)
{
    Q_UNUSED(forceLogin) // every login shows the login page
    StoredSessionReader reader =
        m_readStoredSession ? m_readStoredSession : StoredSessionReader(&ManagerSessionStore::read);
    return signIn(QPointer<AuthToolModel>(this), std::move(reader));
}

void AuthToolModel::cancelLoginAuthorization(const QString &message)
{
    set(webAuthSession, std::nullopt);
    activeWebAuthSessionID.reset();
    activeWebAuthFailureMessage = message;
    if (!isAuthorizing())
        return;
    showOperation(QStringLiteral("授权失败：") + message, OperationTone::error);
    appendLog(QStringLiteral("授权中断：") + message);
}
