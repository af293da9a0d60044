// The model's account session flows: load, start-up check, manual check and sign-out.
// The asynchronous ones hold the model weakly and look at it after every wait.

#include "model/AuthToolModel.h"

#include "core/AuthToolError.h"
#include "core/DateDisplay.h"
#include "core/JsonValues.h"
#include "model/BusyFlag.h"
#include "platform/Alerts.h"
#include "service/ManagerSessionStore.h"

#include <QPointer>

namespace {

const QString expiredSessionText = QStringLiteral("管理器登录状态已过期，请重新登录。");

bool isCredentialInvalid(const std::exception_ptr &error)
{
    const auto toolError = errorAs<AuthToolError>(error);
    return toolError && toolError->isCredentialInvalid();
}

// Whether the file still holds the session that was sent to the service. A sign-out or
// a new sign-in while the check waited must not be undone by writing the old session back.
// Only the token counts: the stored expiry may have passed while the service renewed it.
bool stillStored(const QString &token)
{
    return ManagerSessionStore::storedToken() == token;
}

void removeStoredSessionQuietly()
{
    try {
        ManagerSessionStore::remove();
    } catch (...) {
    }
}

// Renews the stored session from a session-query answer. False when the stored session
// changed meanwhile and was left alone.
bool storeMerged(const ManagerSessionRecord &record, const QJsonObject &answer)
{
    const ManagerSessionRecord merged = record.mergedSessionRecord(answer);
    if (!stillStored(record.token()))
        return false;
    ManagerSessionStore::write(merged);
    return true;
}

// The service refused the stored session: it goes, and the user is told to sign in again.
void forgetRejectedSession(AuthToolModel &model)
{
    removeStoredSessionQuietly();
    model.loadManagerSession();
    model.showOperation(expiredSessionText, OperationTone::warning);
}

QCoro::Task<> validateOnStartup(QPointer<AuthToolModel> model)
{
    if (!model || !model->isOnline())
        co_return;
    std::optional<ManagerSessionRecord> record;
    try {
        record = ManagerSessionStore::read();
    } catch (...) {
        co_return; // the read has removed the bad file
    }
    if (!record)
        co_return;

    const ClientAuthAPI api = model->apiClient();
    std::exception_ptr failure;
    try {
        const ReadyAuthResult answer = co_await api.managerSession(record->token());
        if (!model)
            co_return;
        storeMerged(*record, answer.data);
        model->loadManagerSession();
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!model)
        co_return;
    if (isCredentialInvalid(failure)) {
        forgetRejectedSession(*model);
    } else {
        model->appendLog(QStringLiteral("检查管理器登录状态失败（保留本机 session）：") +
                         localizedDescription(failure));
    }
}

QCoro::Task<bool> refresh(QPointer<AuthToolModel> model, bool showFeedback)
{
    if (!model || model->isRefreshing())
        co_return false;
    if (!model->isOnline()) {
        if (showFeedback)
            model->showOperation(QStringLiteral("当前离线，无法检查管理器登录状态。"),
                                 OperationTone::warning);
        co_return false;
    }
    const BusyFlag busy(model, &AuthToolModel::isRefreshing);
    if (showFeedback)
        model->showOperation(QStringLiteral("正在检查管理器登录状态..."), OperationTone::info);

    const ClientAuthAPI api = model->apiClient();
    std::exception_ptr failure;
    try {
        const auto record = ManagerSessionStore::read();
        if (!record)
            throw AuthToolError::credentialInvalid(expiredSessionText);
        const ReadyAuthResult answer = co_await api.managerSession(record->token());
        if (!model)
            co_return false;
        const bool stored = storeMerged(*record, answer.data);
        model->loadManagerSession();
        if (!stored)
            co_return false;
        if (showFeedback)
            model->showOperation(QStringLiteral("管理器账号状态正常。"), OperationTone::success);
        co_return true;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!model)
        co_return false;
    if (isCredentialInvalid(failure)) {
        forgetRejectedSession(*model);
    } else if (showFeedback) {
        model->showOperation(QStringLiteral("检查登录状态失败：") + localizedDescription(failure),
                             OperationTone::error);
    }
    co_return false;
}

QCoro::Task<> signOut(QPointer<AuthToolModel> model, bool confirmed)
{
    if (!model || !confirmed)
        co_return;
    const BusyFlag busy(model, &AuthToolModel::isClearingCredentials);
    model->showOperation(QStringLiteral("正在退出管理器账号..."), OperationTone::info);
    model->appendLog(QStringLiteral("开始退出管理器账号"));

    const ClientAuthAPI api = model->apiClient();
    std::exception_ptr failure;
    try {
        if (const auto record = ManagerSessionStore::read()) {
            std::exception_ptr logoutFailure;
            try {
                co_await api.logoutManagerSession(record->token());
            } catch (...) {
                logoutFailure = std::current_exception();
            }
            // The service no longer knowing the token is as good as a logout.
            if (logoutFailure && !isCredentialInvalid(logoutFailure))
                std::rethrow_exception(logoutFailure);
            if (!model)
                co_return;
        }
        ManagerSessionStore::remove();
        model->loadManagerSession();
        model->showOperation(QStringLiteral("已退出管理器账号"), OperationTone::success);
        model->appendLog(QStringLiteral("管理器 session 已从本机私有文件清除"));
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!model)
        co_return;
    const QString text = QStringLiteral("退出本机登录失败：") + localizedDescription(failure);
    model->showOperation(text, OperationTone::error);
    model->appendLog(text);
}

} // namespace

void AuthToolModel::loadManagerSession()
{
    std::optional<ManagerSessionRecord> record;
    QString failure;
    try {
        record = ManagerSessionStore::read();
    } catch (...) {
        failure = localizedDescription(std::current_exception());
    }
    if (!record) {
        set(hasManagerSession, false);
        set(accountText, QStringLiteral("未登录"));
        set(managerSessionExpiresText, QStringLiteral("-"));
        if (!failure.isNull())
            appendLog(QStringLiteral("读取管理器本机 session 失败：") + failure);
        return;
    }
    set(hasManagerSession, true);
    const QJsonObject &user = record->user();
    set(accountText, stringValue(user.value(QLatin1String("name")))
                         .value_or(stringValue(user.value(QLatin1String("email")))
                                       .value_or(QStringLiteral("Halvra 用户"))));
    set(managerSessionExpiresText,
        displayDateTime(record->expiresAt().value_or(QStringLiteral("-"))));
}

QCoro::Task<> AuthToolModel::performStartupRefresh()
{
    return validateManagerSessionOnStartup();
}

QCoro::Task<> AuthToolModel::validateManagerSessionOnStartup()
{
    return validateOnStartup(QPointer<AuthToolModel>(this));
}

QCoro::Task<bool> AuthToolModel::refreshManagerSession(bool showFeedback)
{
    return refresh(QPointer<AuthToolModel>(this), showFeedback);
}

QCoro::Task<> AuthToolModel::clearLocalCredentials()
{
    if (isClearingCredentials())
        return signOut(QPointer<AuthToolModel>(this), false);
    // Asked before the flow starts, so that the model is consistent while the alert's own
    // event loop runs.
    return signOut(QPointer<AuthToolModel>(this), confirmClearCredentials());
}

bool AuthToolModel::confirmClearCredentials()
{
    platform::Alert alert;
    alert.style = platform::Alert::Style::informational;
    alert.messageText = QStringLiteral("退出管理器账号？");
    alert.informativeText =
        QStringLiteral("只会退出管理器账号；") + QStringLiteral("也不会影响批量分组插件登录。");
    alert.buttons = {QStringLiteral("退出"), QStringLiteral("取消")};
    return platform::runModalAlert(alert) == 0;
}
