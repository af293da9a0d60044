#pragma once

#include "ui/Fonts.h"

#include <QTemporaryDir>
#include <QtTest>

// Every test runs with a fresh temporary home folder so that nothing it does can reach
// the real one. The folder is set up before the application object exists.
class TestHome final
{
public:
    TestHome();
    ~TestHome();
    Q_DISABLE_COPY_MOVE(TestHome)

    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QByteArray m_previousHome;
};

// QTEST_GUILESS_MAIN / QTEST_MAIN with a temporary $HOME; GUI tests use the tool's font.
#define HALVRA_TEST_MAIN_IMPL(TestObject, AppType, setUp)                                          \
    int main(int argc, char **argv)                                                                \
    {                                                                                              \
        TestHome home;                                                                             \
        AppType app(argc, argv);                                                                   \
        setUp;                                                                                     \
        TestObject tc;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }

#define HALVRA_TEST_GUILESS_MAIN(TestObject)                                                       \
    HALVRA_TEST_MAIN_IMPL(TestObject, QCoreApplication, (void)0)
#define HALVRA_TEST_GUI_MAIN(TestObject)                                                           \
    HALVRA_TEST_MAIN_IMPL(TestObject, QApplication, installApplicationFont())
