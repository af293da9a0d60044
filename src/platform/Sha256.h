#pragma once

#include <QByteArrayView>
#include <QString>

#include <memory>

struct evp_md_ctx_st;

namespace platform {

// SHA-256 over OpenSSL's EVP interface, as 64 lower-case hexadecimal digits.
QString sha256(QByteArrayView bytes);
// Streams the file in 1 MiB blocks; never holds it whole. Throws PlatformError when the
// path is not a readable regular file.
QString sha256File(const QString &path);

// A digest taken piece by piece, for bytes that pass by once (a download as it streams).
class Sha256Stream final
{
public:
    Sha256Stream();
    ~Sha256Stream();
    Sha256Stream(const Sha256Stream &) = delete;
    Sha256Stream &operator=(const Sha256Stream &) = delete;

    void add(QByteArrayView bytes);
    // The digest of everything added; the stream is spent afterwards.
    QString finish();

private:
    struct Free
    {
        void operator()(evp_md_ctx_st *context) const;
    };
    std::unique_ptr<evp_md_ctx_st, Free> m_context;
};

} // namespace platform
