#pragma once

#include <QByteArray>
#include <QObject>

#include <functional>

class QSocketNotifier;

// One accepted connection of the loopback server, on the server's thread. It reads until the
// request head is complete, hands the buffer on and sends exactly one response: the head
// from memory, a file's bytes by the kernel as the peer takes them. Then it closes. When the
// peer may still be sending, it first shuts its side down and drains what comes in, so that
// the peer never loses the answer to a reset. Works on the raw descriptor, so that nothing
// but the response buffer holds its bytes.
class LoopbackConnection final : public QObject
{
    Q_OBJECT
public:
    using HeadHandler = std::function<void(LoopbackConnection &, const QByteArray &buffer)>;
    using CloseHandler = std::function<void(LoopbackConnection *)>;

    enum class State { reading, writing, lingering, closed };

    // Takes ownership of the connected, non-blocking descriptor.
    LoopbackConnection(int descriptor, HeadHandler onHead, CloseHandler onClosed, QObject *parent);
    ~LoopbackConnection() override;
    Q_DISABLE_COPY_MOVE(LoopbackConnection)

    // Reads what has arrived of the request head, then waits for the rest.
    void startReading();

    // The request held nothing after its head and announced no body: once answered, the
    // connection closes without waiting for the peer (unless it sent more after all).
    void setRequestComplete() { m_requestComplete = true; }

    void send(QByteArray response);
    // Zeroes the response buffer once it has been sent (or the connection dropped).
    void sendWiping(QByteArray response);
    // Sends the head, then the `size` bytes of the file (which it then owns).
    void sendFile(QByteArray head, int fileDescriptor, qint64 size);

    State state() const { return m_state; }
    // While reading: takes in what has arrived, without waiting for more.
    void readArrivedBytes();
    bool hasReceivedBytes() const { return !m_buffer.isEmpty(); }
    // While writing: the peer has taken the answer slowly for a while, as no browser on the
    // same machine does; such a connection yields its place when places run out.
    bool isSlowWriter(qint64 nowMs) const;
    // Closes the connection without an answer once its deadline (on the monotonic clock in
    // milliseconds) has passed: a head that is slow to come, a peer that stops reading, a
    // peer that does not close.
    void closeIfExpired(qint64 nowMs);
    // Closes at once; an answer still being sent is cut off with a reset, which frees what
    // the system holds for it.
    void close();

    static qint64 monotonicMs();

    // A writer is judged slow only after this long, and only below this rate.
    static constexpr qint64 slowWriterGraceMs = 1000;
    static constexpr qint64 slowWriterBytesPerSecond = 8 * 1024 * 1024;

private:
    void readHead();
    void beginWriting(QByteArray response);
    void writeOut();
    qint64 sendFileBytes();
    void finishAnswer();
    void linger();
    void drain();
    void release(bool abortive);
    void watchReads(bool on);
    void watchWrites(bool on);
    void wipeOutput();
    void closeFile();

    int m_descriptor;
    HeadHandler m_onHead;
    CloseHandler m_onClosed;
    State m_state = State::reading;
    bool m_requestComplete = false;
    qint64 m_deadline = 0;
    qint64 m_answerStarted = 0;
    qint64 m_bytesSent = 0;
    QByteArray m_buffer;
    QByteArray m_output;
    qsizetype m_written = 0;
    bool m_wipeOutput = false;
    int m_file = -1;
    qint64 m_fileOffset = 0;
    qint64 m_fileRemaining = 0;
    QSocketNotifier *m_readNotifier = nullptr;
    QSocketNotifier *m_writeNotifier = nullptr;
};
