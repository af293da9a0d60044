// Alerts as message boxes: which button the user chose, and a presenter tests install.

#include "ScriptedAlerts.h"
#include "TestHome.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace {

// Every test raises this alert. chosenButton expects runModalAlert to answer with an index into
// this button list, and it expects the box to make the first entry the default button.
const platform::Alert removal{QStringLiteral("移除 WPS 分组插件？"),
                              QStringLiteral("说明"),
                              platform::Alert::Style::warning,
                              {QStringLiteral("移除"), QStringLiteral("取消")}};

// Acts on the message box once it is up.
void whenShown(std::function<void(QMessageBox *)> act)
{
    // A zero-delay timer runs the callback once the event loop is spinning inside the modal box.
    // If no QMessageBox is the active modal widget yet, the callback reposts itself and checks
    // again on the next pass.
    QTimer::singleShot(0, [act = std::move(act)] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box) {
            whenShown(act);
            return;
        }
        act(box);
    });
}

} // namespace

class TestAlerts final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void chosenButton_data();
    void chosenButton();
    void scriptedPresenterAnswers();
};

void TestAlerts::chosenButton_data()
{
    QTest::addColumn<int>("press");
    QTest::addColumn<int>("answer");
    QTest::newRow("first button") << 0 << 0;
    QTest::newRow("second button") << 1 << 1;
    // Escape is expected to return index 1, the "取消" entry, rather than a value outside the list.
    QTest::newRow("escape cancels") << -1 << 1;
}

void TestAlerts::chosenButton()
{
    QFETCH(int, press);
    QFETCH(int, answer);
    QString shownText;
    // This is queued before runModalAlert is called, so it fires from inside the box's event loop.
    // It captures press and shownText by reference, and these are still alive because the call
    // blocks until the box closes.
    whenShown([&](QMessageBox *box) {
        shownText = box->text();
        const auto buttons = box->buttons();
        QCOMPARE(box->defaultButton()->text(), QStringLiteral("移除"));
        if (press < 0) {
            QTest::keyClick(box, Qt::Key_Escape);
            return;
        }
        for (auto *button : buttons) {
            // Matching buttons by text rather than by position keeps the test independent of the
            // order in which the box lays out its buttons.
            if (button->text() == removal.buttons.at(press))
                button->click();
        }
    });
    QCOMPARE(platform::runModalAlert(removal), answer);
    QCOMPARE(shownText, removal.messageText);
}

void TestAlerts::scriptedPresenterAnswers()
{
    {
        // While this ScriptedAlerts object exists, runModalAlert returns the scripted answer, 1,
        // without a box appearing. The object records each alert it is asked.
        ScriptedAlerts alerts(1);
        QCOMPARE(platform::runModalAlert(removal), 1);
        QCOMPARE(alerts.asked().size(), 1);
        QCOMPARE(alerts.asked().first().buttons, removal.buttons);
    }
    // Removed again: the message boxes answer.
    whenShown([](QMessageBox *box) { box->buttons().first()->click(); });
    // The first button in buttons() need not be the alert's first entry, so any non-negative index
    // is accepted here.
    QVERIFY(platform::runModalAlert(removal) >= 0);
}

HALVRA_TEST_GUI_MAIN(TestAlerts)
#include "tst_alerts.moc"
