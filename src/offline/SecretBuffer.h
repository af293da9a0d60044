#pragma once

#include <QByteArrayView>

#include <memory>

// Bytes that must not outlive their use: held in one heap block that is never shared, so
// wipe() really zeroes the only copy (a QByteArray may detach and leave the original alive).
class SecretBuffer final
{
public:
    SecretBuffer() = default;
    explicit SecretBuffer(QByteArrayView bytes);
    ~SecretBuffer() { wipe(); }
    SecretBuffer(SecretBuffer &&other) noexcept;
    SecretBuffer &operator=(SecretBuffer &&other) noexcept;
    Q_DISABLE_COPY(SecretBuffer)

    QByteArrayView view() const { return {m_bytes.get(), m_size}; }
    bool isEmpty() const { return m_size == 0; }

    // Overwrites every byte with zero, then drops the block.
    void wipe();

private:
    std::unique_ptr<char[]> m_bytes;
    qsizetype m_size = 0;
};
