// Whole-file writes and the temporary files a killed write leaves behind.

#include "TestHome.h"

#include "platform/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// This name has the shape of a publish.xml leftover: a dot, the target file name, a lower-case
// UUID, and ".tmp". Each data row changes one part of that shape or the kind of entry.
const QString leftover = QStringLiteral(".publish.xml.0f8e2a52-7c1d-4b8e-9a61-3d2c5b7e9f10.tmp");

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // This succeeds only if the file opens and every byte is written. A short write counts as
    // failure.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QStringList entriesOf(const QString &folder)
{
    // QDir::Hidden is required because leftover names start with a dot. Sorting by name allows a
    // direct comparison with the sorted expected list.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                      QDir::NoDotAndDotDot,
                                  QDir::Name);
}

} // namespace

class AtomicFileTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void leftoversOfTheSameFileGo_data();
    void leftoversOfTheSameFileGo();
};

void AtomicFileTest::leftoversOfTheSameFileGo_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("removed");
    QTest::newRow("file of ours") << leftover << "file" << true;
    QTest::newRow("link of ours, removed as a link") << leftover << "link" << true;
    // An entry with a leftover's name is removed only when it is a file or a link. A folder
    // survives along with its contents, and a link is deleted without touching its target.
    QTest::newRow("folder with our name") << leftover << "folder" << false;
    QTest::newRow("another file's leftover")
        << QStringLiteral(".authaddin.json.0f8e2a52-7c1d-4b8e-9a61-3d2c5b7e9f10.tmp") << "file"
        << false;
    QTest::newRow("not a UUID") << QStringLiteral(".publish.xml.notes.tmp") << "file" << false;
    QTest::newRow("upper-case UUID")
        << QStringLiteral(".publish.xml.0F8E2A52-7C1D-4B8E-9A61-3D2C5B7E9F10.tmp") << "file"
        << false;
    QTest::newRow("longer name")
        << QStringLiteral(".publish.xml.0f8e2a52-7c1d-4b8e-9a61-3d2c5b7e9f10.tmp.keep") << "file"
        << false;
}

// A write killed between creating and renaming its temporary file leaves it; the next
// write of the same file removes exactly such leftovers, each as itself.
void AtomicFileTest::leftoversOfTheSameFileGo()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(bool, removed);
    QTemporaryDir work;
    const QString folder = work.filePath(QStringLiteral("wps"));
    // The link target lies outside the wps folder, so the link row can check that only the link
    // goes.
    const QString elsewhere = work.filePath(QStringLiteral("elsewhere.txt"));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(writeFile(elsewhere, "keep"));
    const QString entry = folder + u'/' + name;
    if (kind == u"file")
        QVERIFY(writeFile(entry, "<jsplugins><jsp"));
    else if (kind == u"link")
        QVERIFY(QFile::link(elsewhere, entry));
    else
        QVERIFY(QDir().mkpath(entry + QStringLiteral("/inside")));

    // This writes publish.xml with mode 0644. publish.xml did not exist before, so the only thing
    // that can remove the planted entry is the leftover cleanup.
    platform::writeFileAtomically(folder + QStringLiteral("/publish.xml"), "<jsplugins/>", 0644);

    QStringList expected{QStringLiteral("publish.xml")};
    if (!removed)
        expected.append(name);
    expected.sort();
    QCOMPARE(entriesOf(folder), expected);
    // 12 is the byte length of "<jsplugins/>", so the complete content sits under the final name.
    QCOMPARE(QFile(folder + QStringLiteral("/publish.xml")).size(), qint64(12));
    QVERIFY(QFileInfo::exists(elsewhere));
    // The kept folder still holds "inside", which shows the write does not delete anything
    // recursively.
    if (kind == u"folder")
        QVERIFY(QFileInfo::exists(entry + QStringLiteral("/inside")));
}

HALVRA_TEST_GUILESS_MAIN(AtomicFileTest)
#include "tst_atomicfile.moc"
