/*
 * Computes SHA-256 through OpenSSL's EVP digest interface in three ways: over a byte buffer, over
 * a file read in 1 MiB blocks, and piece by piece through Sha256Stream. All three share
 * newContext, which allocates and initialises a context, and finish, which finalises it and
 * hex-encodes the digest. Any OpenSSL failure throws the same PlatformError, while file failures
 * carry errno and the path.
 */
#include "platform/Sha256.h"

#include "platform/PlatformError.h"

#include <QFile>

#include <openssl/evp.h>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// Lets unique_ptr free the context on every path, including when a later step throws.
struct ContextDeleter
{
    void operator()(EVP_MD_CTX *context) const { EVP_MD_CTX_free(context); }
};
using Context = std::unique_ptr<EVP_MD_CTX, ContextDeleter>;

PlatformError digestFailure()
{
    return PlatformError(QStringLiteral("OpenSSL"), 0, QStringLiteral("SHA-256 计算失败。"));
}

Context newContext()
{
    Context context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        throw digestFailure();
    return context;
}

QString finish(EVP_MD_CTX *context)
{
    // EVP_MAX_MD_SIZE fits any digest; for SHA-256 the length comes back as 32, giving 64 hex
    // characters.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context, digest, &length) != 1)
        throw digestFailure();
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex());
}

struct FileDescriptor
{
    int fd = -1;
    // Closes the descriptor whether sha256File returns or throws, so the throws after open do not
    // leak it.
    ~FileDescriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

QString sha256(QByteArrayView bytes)
{
    const Context context = newContext();
    if (EVP_DigestUpdate(context.get(), bytes.data(), size_t(bytes.size())) != 1)
        throw digestFailure();
    return finish(context.get());
}

QString sha256File(const QString &path)
{
    const QByteArray nativePath = QFile::encodeName(path);
    FileDescriptor file;
    file.fd = ::open(nativePath.constData(), O_RDONLY | O_CLOEXEC);
    if (file.fd < 0)
        throw PlatformError::fromErrno(errno, path);
    struct stat status
    {
    };
    if (::fstat(file.fd, &status) != 0)
        throw PlatformError::fromErrno(errno, path);
    // A folder opens fine on Linux and reads nothing: only regular files are hashed.
    if (!S_ISREG(status.st_mode))
        throw PlatformError::fromErrno(S_ISDIR(status.st_mode) ? EISDIR : EINVAL, path);
#ifdef POSIX_FADV_SEQUENTIAL
    ::posix_fadvise(file.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif

    const Context context = newContext();
    constexpr size_t blockSize = 1024 * 1024;
    const std::unique_ptr<char[]> block(new char[blockSize]);
    for (;;) {
        const ssize_t count = ::read(file.fd, block.get(), blockSize);
        if (count < 0) {
            // A read interrupted by a signal is retried rather than reported as a failure.
            if (errno == EINTR)
                continue;
            throw PlatformError::fromErrno(errno, path);
        }
        if (count == 0)
            break;
        if (EVP_DigestUpdate(context.get(), block.get(), size_t(count)) != 1)
            throw digestFailure();
    }
    return finish(context.get());
}

void Sha256Stream::Free::operator()(evp_md_ctx_st *context) const
{
    EVP_MD_CTX_free(context);
}

// Takes ownership of the initialised context from newContext; an init failure throws before the
// object exists.
Sha256Stream::Sha256Stream()
    : m_context(newContext().release())
{}

Sha256Stream::~Sha256Stream() = default;

void Sha256Stream::add(QByteArrayView bytes)
{
    if (EVP_DigestUpdate(m_context.get(), bytes.data(), size_t(bytes.size())) != 1)
        throw digestFailure();
}

QString Sha256Stream::finish()
{
    return platform::finish(m_context.get());
}

} // namespace platform
