#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QSocketNotifier;
class QTimer;

// A TCP listener on 127.0.0.1 at a port the system picks, on the loopback server's thread.
// It hands each accepted descriptor on, already non-blocking and close-on-exec. It takes at
// most a batch of connections per turn of the event loop, so a flood of connections cannot
// keep that loop (and an owner waiting in stop()) from everything else.
class LoopbackListener final : public QObject
{
    Q_OBJECT
public:
    using AcceptHandler = std::function<void(int descriptor)>;

    LoopbackListener(AcceptHandler onAccepted, QObject *parent);
    ~LoopbackListener() override;
    Q_DISABLE_COPY_MOVE(LoopbackListener)

    bool listen(int backlog);
    bool isListening() const { return m_descriptor >= 0; }
    quint16 port() const { return m_port; }
    QString errorString() const { return m_error; }
    void close();

    static constexpr int acceptBatch = 64;

private:
    void acceptWaiting();
    void fail();

    AcceptHandler m_onAccepted;
    int m_descriptor = -1;
    quint16 m_port = 0;
    QString m_error;
    QSocketNotifier *m_notifier = nullptr;
    QTimer *m_resumeTimer;
};
