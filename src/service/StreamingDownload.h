#pragma once

#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

// Bytes received so far and the announced total, when the answer names one.
using DownloadProgress = std::function<void(qint64 received, std::optional<qint64> total)>;

// The outcome of an answered download. With a status outside 200 to 299 nothing is kept
// and `path` is empty; otherwise `path` is the downloaded file, which the caller moves or
// removes.
struct DownloadedFile final
{
    QString path;
    std::optional<int> httpStatus; // absent for an answer that is not HTTP
    qint64 size = 0;

    bool isAccepted() const;
};

// A plain GET of url, written to a new file ".download-<UUID>" in directory (which must
// exist) as the body arrives, never held whole in memory. Only http and https addresses
// are fetched. A transport failure (NetworkError) or a failure to write (PlatformError)
// is thrown, and the partial file removed.
QCoro::Task<DownloadedFile> downloadToFile(QUrl url, QString directory,
                                           DownloadProgress progress = {});
