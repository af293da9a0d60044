#pragma once

#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <QtGlobal>

// The lines the web views write to the system log, collected while an object lives.
class SystemLog final
{
public:
    SystemLog()
    {
        s_lines.clear();
        m_previous = qInstallMessageHandler(&SystemLog::handle);
    }
    ~SystemLog() { qInstallMessageHandler(m_previous); }
    Q_DISABLE_COPY_MOVE(SystemLog)

    QStringList lines() const { return s_lines; }

private:
    static void handle(QtMsgType, const QMessageLogContext &context, const QString &message)
    {
        if (QByteArray(context.category) == "halvra.webauth")
            s_lines.append(message);
    }

    static inline QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};

// Whether the web engine's library is mapped into this process.
inline bool webEngineMapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt6WebEngine");
}
