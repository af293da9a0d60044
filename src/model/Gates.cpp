/*
 * Guards that flows call before they act. requireOnline and requireWpsClosed each return true to
 * let the flow go on; otherwise they show an error banner and write a log line that both name the
 * action, then return false. WPS detection takes the current list from the replaceable
 * running-applications source and checks each entry's bundle identifier and name in lower case.
 */
#include "model/AuthToolModel.h"

#include <QDesktopServices>

#include <algorithm>

namespace {

bool isWpsApplication(const platform::RunningApplication &application)
{
    const QString identifier = application.bundleIdentifier.value_or(QString()).toLower();
    const QString name = application.localizedName.value_or(QString()).toLower();
    // Either field may be absent; an absent one becomes an empty string, which matches none of
    // these tests.
    return identifier.contains(QStringLiteral("wpsoffice")) ||
           name == QStringLiteral("wps office") || name.contains(QStringLiteral("wpsoffice"));
}

} // namespace

bool AuthToolModel::requireOnline(const QString &action)
{
    if (isOnline())
        return true;
    showOperation(action + QStringLiteral("需要连接 Halvra 服务，请联网后重试。"),
                  OperationTone::error);
    appendLog(action + QStringLiteral("已拦截：当前离线"));
    return false;
}

bool AuthToolModel::isWpsRunning() const
{
    const auto applications = m_runningApplications();
    return std::any_of(applications.cbegin(), applications.cend(), isWpsApplication);
}

bool AuthToolModel::requireWpsClosed(const QString &action)
{
    if (!isWpsRunning())
        return true;
    showOperation(QStringLiteral("请先完全退出 WPS 表格，再点击“") + action + QStringLiteral("”。"),
                  OperationTone::error);
    appendLog(action + QStringLiteral("已拦截：WPS 正在运行"));
    return false;
}

void AuthToolModel::setRunningApplicationsSource(RunningApplicationsSource source)
{
    // An empty source falls back to the platform's list, so this setter never leaves
    // m_runningApplications empty for isWpsRunning to call.
    m_runningApplications = source ? std::move(source) : &platform::RunningApplications::list;
}

QString AuthToolModel::networkLabel() const
{
    return isOnline() ? QStringLiteral("服务可访问") : QStringLiteral("本机可用");
}

QUrl AuthToolModel::webURL(const QString &path) const
{
    return m_apiClient.webURL(path);
}

void AuthToolModel::openOnlinePath(const QString &path) const
{
    // The browser's answer is not examined.
    QDesktopServices::openUrl(webURL(path));
}
