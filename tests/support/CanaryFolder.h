#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

// A folder beside the temporary home folder holding one known file. Whatever a test does,
// the tool must never write there: untouched() tells whether it still holds exactly that.
class CanaryFolder final
{
public:
    CanaryFolder()
        : m_path(QDir::cleanPath(QDir::homePath() + QStringLiteral("/../") +
                                 QFileInfo(QDir::homePath()).fileName() +
                                 QStringLiteral("-canary")))
    {
        QDir().mkpath(m_path);
        QFile file(filePath());
        if (!file.open(QIODevice::WriteOnly) || file.write(content()) != content().size())
            qFatal("cannot write the canary file");
    }
    ~CanaryFolder() { QDir(m_path).removeRecursively(); }
    Q_DISABLE_COPY_MOVE(CanaryFolder)

    QString path() const { return m_path; }
    QString name() const { return QFileInfo(m_path).fileName(); }

    bool untouched() const
    {
        const QStringList entries = QDir(m_path).entryList(QDir::AllEntries | QDir::Hidden |
                                                           QDir::System | QDir::NoDotAndDotDot);
        QFile file(filePath());
        return entries == QStringList{QStringLiteral("keep.txt")} &&
               file.open(QIODevice::ReadOnly) && file.readAll() == content();
    }

private:
    static QByteArray content() { return QByteArrayLiteral("canary\n"); }
    QString filePath() const { return m_path + QStringLiteral("/keep.txt"); }

    QString m_path;
};
