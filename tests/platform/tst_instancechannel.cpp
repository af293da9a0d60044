// The hand-over between a second start and the running tool over a local socket.

#include "TestHome.h"

#include "platform/InstanceChannel.h"

#include <QLocalSocket>
#include <QSignalSpy>
#include <QThread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Runs `work` on another thread, as a second process would, while this one serves.
template<typename Work>
auto onOtherThread(Work work)
{
    // Default-constructed in case the thread never assigns it. The lambda captures it by
    // reference, and the thread has finished before this function returns it.
    decltype(work()) result{};
    QThread *thread = QThread::create([&] { result = work(); });
    thread->start();
    // This thread keeps processing events while it waits, so the channel living here can accept
    // and answer the other thread's connection. A plain blocking wait would leave both sides
    // stuck.
    while (!thread->wait(10))
        QCoreApplication::processEvents();
    delete thread;
    return result;
}

} // namespace

class TestInstanceChannel final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();

    void secondStartReachesTheRunningOne();
    void nobodyListening();
    void staleSocketIsReplaced();
    void liveListenerKeepsItsName();
    void otherMessagesAreIgnored();

private:
    QString m_name;
    QTemporaryDir m_dir;
};

void TestInstanceChannel::init()
{
    // A fresh name for each case inside the temporary folder, so no case meets another's socket.
    // Id128 gives 32 hex digits without braces; only the first 8 are kept.
    m_name = m_dir.filePath(QUuid::createUuid().toString(QUuid::Id128).left(8));
}

void TestInstanceChannel::secondStartReachesTheRunningOne()
{
    platform::InstanceChannel running(m_name);
    QVERIFY(running.listen());
    QSignalSpy reopen(&running, &platform::InstanceChannel::reopenRequested);

    QElapsedTimer elapsed;
    elapsed.start();
    const bool handedOver = onOtherThread([this] {
        // A second InstanceChannel on the same name plays the second start and returns whether the
        // running one answered.
        return platform::InstanceChannel(m_name).notifyRunningInstance();
    });
    QVERIFY(handedOver);
    // Exactly one reopen request per hand-over.
    QCOMPARE(reopen.size(), 1);
    // Acknowledged at once, not after the answer's time-out.
    QVERIFY(elapsed.elapsed() < 3000);
}

void TestInstanceChannel::nobodyListening()
{
    // With nothing listening on the name, the hand-over reports failure.
    QVERIFY(!platform::InstanceChannel(m_name).notifyRunningInstance());
}

void TestInstanceChannel::staleSocketIsReplaced()
{
    // A socket file left behind by a process that died.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(m_name);
    // qstrncpy truncates to the size of sun_path and terminates the string.
    qstrncpy(address.sun_path, path.constData(), sizeof(address.sun_path));
    // Binding creates the socket file. Closing without unlink leaves that file in place with no
    // listener behind it.
    QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
    ::close(fd);
    QVERIFY(QFileInfo::exists(m_name));

    platform::InstanceChannel running(m_name);
    // listen must take over the leftover file instead of failing on a name that already exists.
    QVERIFY(running.listen());
    QSignalSpy reopen(&running, &platform::InstanceChannel::reopenRequested);
    QVERIFY(onOtherThread([this] { return platform::InstanceChannel(m_name).notifyRunningInstance(); }));
    QCOMPARE(reopen.size(), 1);
}

void TestInstanceChannel::liveListenerKeepsItsName()
{
    platform::InstanceChannel first(m_name);
    QVERIFY(first.listen());
    QSignalSpy reopen(&first, &platform::InstanceChannel::reopenRequested);
    const bool secondListens =
        onOtherThread([this] { return platform::InstanceChannel(m_name).listen(); });
    // A second listener is refused while the first is alive, and a hand-over afterwards still
    // reaches the first.
    QVERIFY(!secondListens);
    QVERIFY(onOtherThread([this] { return platform::InstanceChannel(m_name).notifyRunningInstance(); }));
    QCOMPARE(reopen.size(), 1);
}

void TestInstanceChannel::otherMessagesAreIgnored()
{
    platform::InstanceChannel running(m_name);
    QVERIFY(running.listen());
    QSignalSpy reopen(&running, &platform::InstanceChannel::reopenRequested);
    const QByteArray answer = onOtherThread([this] {
        QLocalSocket socket;
        socket.connectToServer(m_name);
        if (!socket.waitForConnected(1000))
            return QByteArray("not connected");
        // A line other than the hand-over request.
        socket.write("open /etc/passwd\n");
        socket.waitForBytesWritten(1000);
        socket.waitForDisconnected(3000);
        return socket.readAll();
    });
    // The unknown message gets no reply bytes and raises no reopen request.
    QCOMPARE(answer, QByteArray());
    QCOMPARE(reopen.size(), 0);
}

HALVRA_TEST_GUILESS_MAIN(TestInstanceChannel)
#include "tst_instancechannel.moc"
