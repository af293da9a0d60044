#pragma once

#include "platform/PlatformError.h"

#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

// Bytes received so far and the announced total, when the answer names one.
using DownloadProgress = std::function<void(qint64 received, std::optional<qint64> total)>;

// The outcome of an answered download. With a status outside 200 to 299 (a redirect that
// is not followed included) the download ends at the answer's head, nothing is kept and
// `path` is empty; otherwise `path` is the downloaded file, which the caller moves or
// removes.
struct DownloadedFile final
{
    QString path;
    std::optional<int> httpStatus; // absent for an answer that is not HTTP
    qint64 size = 0;
    // With BodyDigest::sha256, the kept body's SHA-256, taken as it was written: no
    // second read of the file. Empty otherwise.
    QString sha256;

    bool isAccepted() const;
};

// Limits a caller may put on a download.
struct DownloadLimits final
{
    // The most body bytes accepted: an announced length above it ends the download before
    // the body, and so does a body that grows beyond it.
    std::optional<qint64> maxBytes;
    // Follow a redirect only to the same scheme, host and port.
    bool sameOriginRedirectsOnly = false;
};

inline const QString downloadLimitErrorDomain = QStringLiteral("download");

// A download ended because it broke one of its limits.
class DownloadLimitExceeded final : public PlatformError
{
public:
    enum Code : qint64 { tooLarge = 1, redirectRefused = 2 };

    explicit DownloadLimitExceeded(Code code);
};

// A plain GET of url, written to a new file ".download-<UUID>" in directory (which must
// exist) as the body arrives, never held whole in memory, and kept as sent (no compression
// is asked for or undone). Only http and https addresses are fetched. A transport failure
// (NetworkError) or a failure to write (PlatformError) is thrown, and the partial file
// removed; so is DownloadLimitExceeded.
// Whether the download also digests the body as it writes it (on the calling thread).
enum class BodyDigest { none, sha256 };

QCoro::Task<DownloadedFile> downloadToFile(QUrl url, QString directory,
                                           DownloadProgress progress = {},
                                           DownloadLimits limits = {},
                                           BodyDigest bodyDigest = BodyDigest::none);
