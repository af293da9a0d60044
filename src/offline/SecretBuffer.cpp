/*
 * Keeps secret bytes in one owned heap block. The constructor copies them in, a move hands the
 * block over and zeroes the source's size, and wipe, which the destructor and move assignment also
 * run, cleanses the bytes and then frees the block.
 */
#include "offline/SecretBuffer.h"

#include <openssl/crypto.h>

#include <cstring>
#include <utility>

SecretBuffer::SecretBuffer(QByteArrayView bytes)
    : m_bytes(std::make_unique<char[]>(std::max<qsizetype>(bytes.size(), 1)))
    , m_size(bytes.size())
{
    if (m_size > 0)
        std::memcpy(m_bytes.get(), bytes.data(), size_t(m_size));
}

SecretBuffer::SecretBuffer(SecretBuffer &&other) noexcept
    : m_bytes(std::move(other.m_bytes))
    , m_size(std::exchange(other.m_size, 0))
{}

SecretBuffer &SecretBuffer::operator=(SecretBuffer &&other) noexcept
{
    if (this != &other) {
        wipe();
        m_bytes = std::move(other.m_bytes);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

void SecretBuffer::wipe()
{
    if (m_bytes)
        OPENSSL_cleanse(m_bytes.get(), size_t(m_size));
    m_bytes.reset();
    m_size = 0;
}
