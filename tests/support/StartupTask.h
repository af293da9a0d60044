#pragma once

#include "LogLines.h"

#include "model/AuthToolModel.h"

#include <algorithm>

// Whether the start-up task has ended: its last step, the quiet offline analysis release
// check, either stored the newest version or logged its failure. A test that starts the task
// waits for this, so that no request of it reaches the next test.
inline bool startupTaskEnded(const AuthToolModel &model)
{
    if (model.offlineAnalysisLatestVersion())
        return true;
    const QStringList lines = logLines();
    return std::any_of(lines.begin(), lines.end(), [](const QString &line) {
        return line.startsWith(QStringLiteral("查询离线分析版本失败："));
    });
}
