// The double-entry windows on the real widgets.
#include "DialogScript.h"
#include "Fixtures.h"
#include "Gui.h"
#include "TempDatabase.h"

#include "LoginValues.h"
#include "MainWindow.h"
#include "doubleentry/gui/CompareWindow.h"
#include "exchange/Exchange.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

using testsupport::child;
using testsupport::DialogScript;
using testsupport::TempDatabase;

// The tests share two databases filled once in initTestCase(), A and B, and a workbook exported
// from B. They compare these sources without changing the answers in them, so the differences
// expected between A and B hold for each test.
class WindowsTest : public QObject {
    Q_OBJECT

    TempDatabase m_a{u"key-of-a"_qs};
    // The two keys differ, so a test has to give the window the key of the database it opens.
    TempDatabase m_b{u"key-of-b"_qs};
    QTemporaryDir m_dir;
    // Path of B's workbook, set in initTestCase(). As source B it needs no key.
    QString m_bookB;

private slots:
    // Qt Test runs this once, before the first test. writeWorkbook() returns an error text, so an
    // empty one means the workbook was written.
    void initTestCase()
    {
        fixtures::fillFirst(m_a.connection());
        fixtures::fillSecond(m_b.connection());
        m_bookB = m_dir.filePath(u"b.xls"_qs);
        QVERIFY(exchange::writeWorkbook(exchange::readForExport(m_b.connection()), m_bookB).isEmpty());
    }

    void compareFileWithWorkbookAndSave()
    {
        DialogScript script;
        CompareWindow w(m_a.key()); // A's key is the default one here; B is a workbook
        QVERIFY(testsupport::showActive(&w));
        // The answers are used in order, so the two browse clicks below must come A first, then B.
        script.expectFile(m_a.path()).expectFile(m_bookB);
        QTest::mouseClick(w.browseA, Qt::LeftButton);
        QTest::mouseClick(w.browseB, Qt::LeftButton);
        QCOMPARE(w.sourceA->text(), m_a.path());
        // There is nothing to save until a comparison has been made.
        QVERIFY(!w.saveButton->isEnabled());
        QTest::mouseClick(w.compareButton, Qt::LeftButton);
        // Differences go straight into the table; no message box announces them.
        QVERIFY(script.shown().isEmpty());
        const QStringList expected = fixtures::expectedDifferences(false);
        QCOMPARE(w.differences->rowCount(), int(expected.size()));
        // Each row is joined with tabs, so one filter can check neighbouring cells together: the
        // question, A's answer 满意 and B's answer 一般.
        QStringList shown;
        for (int r = 0; r < w.differences->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < w.differences->columnCount(); ++c)
                cells << w.differences->item(r, c)->text();
            shown << cells.join(u'\t');
        }
        QVERIFY(shown.filter(u"2、您对澄岳基金的项目立项审评方式的评价：\t满意\t一般"_qs).size() == 1);
        // The exchange workbook has no sheet for this kind, so it is reported as not compared
        // rather than as missing from B.
        QVERIFY(w.summary->text().contains(u"认知信息调查表-非利益相关者：未比对"_qs));
        QVERIFY(w.summary->text().contains(
            u"认知信息调查表-科研管理者：配对 3 份，其中有差异 2 份；仅在 A 中 1 份，仅在 B 中 1 份"_qs));

        const QString csv = m_dir.filePath(u"result"_qs); // no suffix: saved as CSV
        script.expectFile(csv).expectOk(u"比对结果已保存"_qs);
        QTest::mouseClick(w.saveButton, Qt::LeftButton);
        QVERIFY(script.done());
        QFile f(csv + u".csv"_qs);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // One line for each difference and one for the header, the last line ending in CRLF as
        // well.
        QCOMPARE(int(f.readAll().count("\r\n")), int(expected.size()) + 1);
        // The database file compared records the saved result; the workbook has no trail.
        const QList<QStringList> trail = m_a.rows(u"tdc_log"_qs, {u"action"_qs, u"detail"_qs});
        // The trail names the file as written, with the suffix the window added. The last arg()
        // fills %3 and %4 in one pass, so a percent sign in A's path is not taken for a place
        // marker.
        QVERIFY(trail.contains(QStringList{u"导出"_qs, u"双录入比对结果 %1.csv：差异 %2 条（A：%3，B：%4）"_qs.arg(csv)
                                                           .arg(expected.size())
                                                           .arg(m_a.path(), m_bookB)}));
    }

    // B against its own export: the workbook must carry the answers over unchanged for the
    // comparison to find nothing.
    void agreeingSourcesSaySo()
    {
        DialogScript script;
        CompareWindow w(m_b.key());
        w.sourceA->setText(m_b.path());
        w.sourceB->setText(m_bookB);
        script.expectOk(u"两次录入完全一致"_qs);
        QTest::mouseClick(w.compareButton, Qt::LeftButton);
        QVERIFY(script.done());
        QCOMPARE(w.differences->rowCount(), 0);
    }

    void badInput()
    {
        DialogScript script;
        CompareWindow w(u"default"_qs);
        // The focus check below needs an active window, as focusWidget() is null without one.
        QVERIFY(testsupport::showActive(&w));
        script.expectOk(u"请选择要比对的两个文件！"_qs);
        QTest::mouseClick(w.compareButton, Qt::LeftButton);
        QVERIFY(script.done());
        QCOMPARE(script.last().caption, u"警告"_qs);
        QCOMPARE(QApplication::focusWidget(), w.sourceA);

        // The default key does not open A: the window says so and shows nothing.
        w.sourceA->setText(m_a.path());
        w.sourceB->setText(m_bookB);
        // Any text is accepted here, since the message is checked by its beginning after the
        // click.
        script.expect(ui::Answer::Ok);
        QTest::mouseClick(w.compareButton, Qt::LeftButton);
        QVERIFY(script.last().text.startsWith(u"无法读取数据库文件 "_qs + m_a.path()));
        QVERIFY(!w.saveButton->isEnabled());
        // With A's key typed in its box it works.
        testsupport::typeText(w.keyA, m_a.key());
        QCOMPARE(w.keyA->echoMode(), QLineEdit::Password);
        QTest::mouseClick(w.compareButton, Qt::LeftButton);
        QVERIFY(script.done());
        QVERIFY(w.differences->rowCount() > 0);
    }

    void aFailedCompareClearsTheOldResult()
    {
        DialogScript script;
        CompareWindow w(m_a.key());
        QVERIFY(testsupport::showActive(&w));
        w.sourceA->setText(m_a.path());
        w.sourceB->setText(m_bookB);
        QTest::mouseClick(w.compareButton, Qt::LeftButton);
        // A result must be on show first, or the checks for an emptied window would prove nothing.
        QVERIFY(w.differences->rowCount() > 0);
        QVERIFY(!w.summary->text().isEmpty());

        const QString missing = m_dir.filePath(u"不存在.xls"_qs);
        w.sourceB->setText(missing);
        script.expect(ui::Answer::Ok);
        QTest::mouseClick(w.compareButton, Qt::LeftButton);
        QVERIFY(script.done());
        QCOMPARE(script.last().caption, u"警告"_qs);
        QVERIFY2(script.last().text.contains(missing), qPrintable(script.last().text));
        // The table, the summary, the save button and the comparison behind them are reset
        // together, so an old result cannot be saved under the new paths.
        QCOMPARE(w.differences->rowCount(), 0);
        QCOMPARE(w.summary->text(), QString());
        QVERIFY(!w.saveButton->isEnabled());
        QVERIFY(!w.comparison());
    }

    void menuCommandNeedsTheImportRight_data()
    {
        QTest::addColumn<QString>("right");
        QTest::newRow("granted") << u"1"_qs;
        QTest::newRow("denied") << u"0"_qs;
    }
    void menuCommandNeedsTheImportRight()
    {
        QFETCH(QString, right);
        // The right is a global value and must be set before the menu is asked to update.
        mayImport = right;
        MainWindow m(m_a.connection());
        auto *system = child<QMenu>(&m, "XT_MENU");
        auto *command = child<QAction>(&m, "XT_SLRBD");
        QVERIFY(system->actions().contains(command));
        // Emits the signal without opening the menu, so its handler sets the command's enabled
        // state.
        QMetaObject::invokeMethod(system, "aboutToShow");
        QCOMPARE(command->isEnabled(), right == u"1");
        if (right == u"1") {
            // Registered before the trigger, because the modal window holds up trigger() until it
            // is closed, which this callback does.
            testsupport::whenModal([](QWidget *w) {
                QCOMPARE(w->objectName(), u"CompareWindow"_qs);
                QCOMPARE(w->windowTitle(), u"双录入比对"_qs);
                w->close();
            });
            command->trigger();
        }
        // Cleared so that the right does not carry over into a later test.
        mayImport.clear();
    }
};

// Supplies a main() with a QApplication, which the widgets need. The .moc include follows because
// the Q_OBJECT class is defined in this source file.
QTEST_MAIN(WindowsTest)
#include "tst_windows.moc"
