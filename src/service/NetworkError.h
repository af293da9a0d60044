#pragma once

#include "platform/PlatformError.h"

#include <QNetworkReply>

#include <exception>

inline const QString urlErrorDomain = QStringLiteral("url");

// A transport failure of a request: no answer came back. The codes follow the usual
// URL-loading numbering so that callers can tell a missing network from other failures.
class NetworkError final : public PlatformError
{
public:
    enum Code : qint64 {
        unknown = -1,
        cancelled = -999,
        timedOut = -1001,
        unsupportedURL = -1002,
        cannotFindHost = -1003,
        cannotConnectToHost = -1004,
        networkConnectionLost = -1005,
        notConnectedToInternet = -1009,
        badServerResponse = -1011,
        secureConnectionFailed = -1200,
    };

    NetworkError(Code code, const QString &description)
        : PlatformError(urlErrorDomain, code, description)
    {}

    // The failure of a finished reply; timedOut tells our idle time-out from a cancel,
    // which Qt reports alike.
    static NetworkError fromReply(QNetworkReply::NetworkError error, bool timedOut,
                                  const QString &detail);
};

// True for the failures that mean "the network is missing or unreachable".
bool isNetworkError(const std::exception &error);
bool isNetworkError(const std::exception_ptr &error);
