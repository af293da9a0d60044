#pragma once

#include <QByteArray>
#include <QObject>

#include <functional>

class QSocketNotifier;

// One accepted connection of the loopback server, on the server's thread. It reads until the
// request head is complete, hands the buffer on, sends exactly one response in one write (a
// large file's tail follows in chunks as the peer reads) and closes gracefully: it shuts its
// side down and drains what the peer still sends, so the peer never loses the answer to a
// reset. Works on the raw descriptor, so that nothing but the response buffer holds its bytes.
class LoopbackConnection final : public QObject
{
    Q_OBJECT
public:
    using HeadHandler = std::function<void(LoopbackConnection &, const QByteArray &buffer)>;
    using CloseHandler = std::function<void(LoopbackConnection *)>;

    enum class State { reading, writing, lingering, closed };

    // Takes ownership of the connected descriptor.
    LoopbackConnection(int descriptor, HeadHandler onHead, CloseHandler onClosed, QObject *parent);
    ~LoopbackConnection() override;
    Q_DISABLE_COPY_MOVE(LoopbackConnection)

    // Starts waiting for the request head.
    void startReading();

    void send(QByteArray response);
    // Zeroes the response buffer once it has been sent (or the connection dropped).
    void sendWiping(QByteArray response);
    // Sends the response, then `tailSize` more bytes read from `fileDescriptor` (which it
    // then owns) in chunks as the peer takes them.
    void sendWithFileTail(QByteArray response, int fileDescriptor, qint64 tailSize);

    State state() const { return m_state; }
    // While reading: takes in what has arrived, without waiting for more.
    void readArrivedBytes();
    bool hasReceivedBytes() const { return !m_buffer.isEmpty(); }
    // Closes the connection without an answer once its deadline (on the monotonic clock in
    // milliseconds) has passed: a head that is slow to come, a peer that stops reading, a
    // peer that does not close.
    void closeIfExpired(qint64 nowMs);
    void close();

    // Bytes in one read of a file tail; smaller files go out whole with their head.
    static constexpr qint64 chunkSize = 256 * 1024;
    static bool readFully(int fileDescriptor, char *into, qint64 count);
    static qint64 monotonicMs();

private:
    void readHead();
    void beginWriting(QByteArray response);
    void writeOut();
    bool refillFromFile();
    void linger();
    void drain();
    void watchReads(bool on);
    void watchWrites(bool on);
    void wipeOutput();
    void closeFile();

    int m_descriptor;
    HeadHandler m_onHead;
    CloseHandler m_onClosed;
    State m_state = State::reading;
    qint64 m_deadline = 0;
    QByteArray m_buffer;
    QByteArray m_output;
    qsizetype m_written = 0;
    bool m_wipeOutput = false;
    int m_file = -1;
    qint64 m_fileRemaining = 0;
    QSocketNotifier *m_readNotifier = nullptr;
    QSocketNotifier *m_writeNotifier = nullptr;
};
