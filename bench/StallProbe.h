#pragma once

// How long the main thread's event loop could not run: a precise timer, re-armed every
// few milliseconds, records how late it fires. With HALVRA_STALL_STACKS=<ms> in the
// environment a watchdog thread also catches the main thread inside every stall longer
// than that: its scheduler state, user stack (through a signal), kernel stack and wait
// channel (from /proc), printed to standard error when the probe stops. A thread caught
// runnable ("R") in the event loop's wait was kept off the CPU by other processes.

#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QStringList>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace bench {

namespace stallprobe_detail {

inline std::atomic<int> frameCount{0};
inline void *frames[64];

inline void captureStack(int)
{
    frameCount.store(::backtrace(frames, 64), std::memory_order_release);
}

inline qint64 steadyNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

inline QString symbolOf(void *address)
{
    Dl_info info{};
    if (::dladdr(address, &info) == 0 || !info.dli_sname)
        return QStringLiteral("0x%1 (%2)")
            .arg(quintptr(address), 0, 16)
            .arg(QString::fromLocal8Bit(info.dli_fname ? info.dli_fname : "?"));
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status), &std::free);
    QString name = QString::fromLocal8Bit(status == 0 ? demangled.get() : info.dli_sname);
    if (name.size() > 160)
        name = name.left(157) + QStringLiteral("...");
    return name;
}

inline QString readProc(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()).trimmed()
                                          : QString();
}

} // namespace stallprobe_detail

class StallProbe final : public QObject
{
public:
    explicit StallProbe(int periodMs = 2)
        : m_periodMs(periodMs)
    {
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { fire(); });
        m_traceAfterMs = qEnvironmentVariableIntValue("HALVRA_STALL_STACKS");
    }
    ~StallProbe() override { stop(); }
    Q_DISABLE_COPY_MOVE(StallProbe)

    void start()
    {
        m_longestNs = 0;
        m_mainThread = pid_t(::syscall(SYS_gettid));
        m_clock.start();
        arm();
        if (m_traceAfterMs > 0) {
            m_stop = false;
            ::signal(SIGRTMIN + 3, stallprobe_detail::captureStack);
            void *warm[2];
            ::backtrace(warm, 2); // loads the unwinder before any signal needs it
            m_watchdog = std::thread([this] { watch(); });
        }
    }

    void stop()
    {
        m_timer.stop();
        if (m_watchdog.joinable()) {
            m_stop = true;
            m_watchdog.join();
            std::lock_guard lock(m_mutex);
            QTextStream err(stderr);
            for (const QString &report : std::as_const(m_reports))
                err << report << "\n";
            m_reports.clear();
        }
    }

    // The longest lateness seen since start(), in milliseconds.
    double longestStallMs() const { return double(m_longestNs) / 1e6; }

private:
    void arm()
    {
        m_dueNs = m_clock.nsecsElapsed() + qint64(m_periodMs) * 1000000;
        m_lastTickNs.store(stallprobe_detail::steadyNanoseconds(), std::memory_order_relaxed);
        m_timer.start(m_periodMs);
    }

    void fire()
    {
        m_longestNs = std::max(m_longestNs, m_clock.nsecsElapsed() - m_dueNs);
        arm();
    }

    void watch()
    {
        using namespace stallprobe_detail;
        qint64 caughtTick = 0;
        while (!m_stop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            const qint64 tick = m_lastTickNs.load(std::memory_order_relaxed);
            const qint64 lateMs =
                (steadyNanoseconds() - tick) / 1000000 - m_periodMs;
            if (lateMs < m_traceAfterMs || tick == caughtTick)
                continue;
            caughtTick = tick;
            const QString task = QStringLiteral("/proc/self/task/%1/").arg(m_mainThread);
            const QString wchan = readProc(task + QStringLiteral("wchan"));
            // R: running or waiting for a CPU; S or D: blocked in the kernel.
            const QString stat = readProc(task + QStringLiteral("stat"));
            const QString state = stat.mid(stat.lastIndexOf(u')') + 2, 1);
            const QString kernel = readProc(task + QStringLiteral("stack"));
            frameCount.store(-1);
            ::syscall(SYS_tgkill, ::getpid(), m_mainThread, SIGRTMIN + 3);
            for (int wait = 0; wait < 200 && frameCount.load(std::memory_order_acquire) < 0;
                 ++wait)
                std::this_thread::sleep_for(std::chrono::microseconds(250));
            QString report = QStringLiteral("-- main thread %1 ms late; state %2, wchan %3\n")
                                 .arg(lateMs)
                                 .arg(state, wchan);
            if (!kernel.isEmpty())
                report += QStringLiteral("   kernel: ") +
                          kernel.split(u'\n').mid(0, 8).join(QStringLiteral(" <- ")) + u'\n';
            const int count = frameCount.load(std::memory_order_acquire);
            for (int i = 2; i < std::min(count, 26); ++i)
                report += QStringLiteral("   ") + symbolOf(frames[i]) + u'\n';
            std::lock_guard lock(m_mutex);
            m_reports.append(report);
        }
    }

    int m_periodMs;
    int m_traceAfterMs = 0;
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_dueNs = 0;
    qint64 m_longestNs = 0;
    pid_t m_mainThread = 0;
    std::atomic<qint64> m_lastTickNs{0};
    std::atomic<bool> m_stop{false};
    std::thread m_watchdog;
    std::mutex m_mutex;
    QStringList m_reports;
};

} // namespace bench
