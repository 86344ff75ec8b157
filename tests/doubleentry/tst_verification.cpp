// The record of verifications and "核对情况".
#include "DialogScript.h"
#include "Gui.h"
#include "TempDatabase.h"

#include "db/Transaction.h"
#include "doubleentry/Verification.h"
#include "doubleentry/gui/VerificationWindow.h"

#include <QFile>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

using namespace doubleentry;
using catalogue::Kind;
using testsupport::DialogScript;
using testsupport::insertRow;
using testsupport::TempDatabase;

namespace {

// Table and column go into the statement as text, since identifiers cannot be bound; the value is
// bound as $1. There is no ordering, so the value must match a single row: the fixture names are
// unique within their tables.
QString guidOf(TempDatabase &t, const QString &table, const QString &column, const QString &value)
{
    return t.connection()
        .query(uR"(select "GUID" from )"_qs + table + u" where \""_qs + column + u"\" = $1"_qs, {value})
        .value(0, 0);
}

// Snapshot of the schema as "name: sql" lines, sorted by name so that two snapshots of an
// unchanged schema compare equal. It reads sqlite_master, which exists in SQLite but not on a
// server.
QStringList definitions(TempDatabase &t)
{
    const db::RowSet r = t.connection().query(u"select name, sql from sqlite_master order by name"_qs);
    QStringList out;
    for (qsizetype i = 0; i < r.rowCount(); ++i)
        out << r.value(i, 0) + u": "_qs + r.value(i, 1);
    return out;
}

// Stores one verification in a transaction of its own. The guid must be that of a stored
// questionnaire for the status to count it as verified. With no columns it is a verification that
// found no difference.
void verify(TempDatabase &t, Kind kind, const QString &guid, const QString &key, const QStringList &columns)
{
    VerificationRecord r;
    r.kind = kind;
    r.guid = guid;
    r.key = key;
    r.user = u"clerk"_qs;
    // A fixed time keeps the stored record the same on each run.
    r.at = QDateTime(QDate(2024, 3, 9), QTime(10, 0));
    for (const QString &c : columns)
        r.fields.push_back({c, u"a"_qs, u"b"_qs, u"a"_qs});
    db::Transaction tx(t.connection());
    recordVerification(t.connection(), r);
    // Without the commit the transaction rolls back when tx goes out of scope, and the record is
    // gone.
    tx.commit();
}

} // namespace

// Each test makes its own TempDatabase, so the tests share no rows and can run in any order. The
// expected counts in the status and window tests come from fill().
class VerificationTest : public QObject {
    Q_OBJECT

    void fill(TempDatabase &t)
    {
        // Three research-manager questionnaires, of which the first two are verified below; 丙医院
        // stays unverified.
        for (const char16_t *unit : {u"甲医院", u"乙医院", u"丙医院"})
            insertRow(t.connection(), u"tdc_kyglz"_qs,
                      {{u"单位名称"_qs, QString::fromUtf16(unit)}, {u"填写日期"_qs, u"2024-03-01 10:00:00"_qs}});
        insertRow(t.connection(), u"tdc_flyxgz"_qs,
                  {{u"单位名称"_qs, u"己单位"_qs}, {u"填写日期"_qs, u"2024-03-05 10:00:00"_qs}});
        insertRow(t.connection(), u"tdc_xmfzr"_qs,
                  {{u"项目名称"_qs, u"项目一"_qs}, {u"填写日期"_qs, u"2024-03-01 00:00:00"_qs}});
        verify(t, Kind::ResearchManager, guidOf(t, u"tdc_kyglz"_qs, u"单位名称"_qs, u"甲医院"_qs), u"甲医院"_qs,
               {u"Q2"_qs, u"Q15"_qs});
        verify(t, Kind::ResearchManager, guidOf(t, u"tdc_kyglz"_qs, u"单位名称"_qs, u"乙医院"_qs), u"乙医院"_qs,
               {u"Q2"_qs});
        // No differing field: the questionnaire counts as verified, yet adds nothing to the field
        // counts.
        verify(t, Kind::Performance, guidOf(t, u"tdc_xmfzr"_qs, u"项目名称"_qs, u"项目一"_qs), u"项目一"_qs, {});
    }

private slots:
    void tablesMadeOnFirstUseLeaveTheOthersAlone()
    {
        if (testsupport::onServer())
            QSKIP("the file's schema text; a server has the tables from its set-up");
        TempDatabase t;
        const QStringList before = definitions(t);
        QVERIFY(before.filter(u"tdc_verification"_qs).isEmpty()); // an older file
        ensureVerificationTables(t.connection());
        const QStringList after = definitions(t);
        // The old definitions must survive word for word, so an existing table may not be altered
        // or rebuilt differently.
        for (const QString &d : before)
            QVERIFY2(after.contains(d), qPrintable(d));
        // The filter matches names and SQL text, so an index on the new tables counts too. If the
        // growth equals the matches, nothing unrelated was added.
        QCOMPARE(after.filter(u"tdc_verification"_qs).size(), after.size() - before.size());
        // Guards the comparison above, which would also hold as 0 = 0 if no table had been made.
        QVERIFY(after.size() > before.size());
        ensureVerificationTables(t.connection()); // again: nothing changes
        QCOMPARE(definitions(t), after);
    }

    void statusCountsFieldsAndUnverified()
    {
        TempDatabase t;
        fill(t);
        VerificationStatus s = readVerificationStatus(t.connection());
        // A kind is listed even when nothing of it is verified, as kinds[1] shows with 0 and 1.
        QCOMPARE(s.kinds.size(), size_t(3));
        QCOMPARE(s.kinds[0].verified, 2);
        QCOMPARE(s.kinds[0].unverified, 1);
        QCOMPARE(s.kinds[1].verified, 0);
        QCOMPARE(s.kinds[1].unverified, 1);
        QCOMPARE(s.kinds[2].verified, 1);
        QCOMPARE(s.kinds[2].unverified, 0);
        // Q2 went wrong in both research-manager verifications, Q15 in one.
        QCOMPARE(s.fields.size(), size_t(2));
        QCOMPARE(s.fields[0].column, u"Q2"_qs);
        QCOMPARE(s.fields[0].count, 2);
        QCOMPARE(s.fields[0].label, u"2、您对澄岳基金的项目立项审评方式的评价："_qs);
        QCOMPARE(s.fields[1].column, u"Q15"_qs);
        QCOMPARE(s.fields[1].count, 1);
        // Five questionnaires stored, three verified: two remain.
        QCOMPARE(s.unverified.size(), size_t(2));
        QCOMPARE(s.unverified[0].key, u"丙医院"_qs);
        // This kind's key joins the unit name and the date of filling in, without its time.
        QCOMPARE(s.unverified[1].key, u"己单位，2024-03-05"_qs);

        // Saved again in its window, the questionnaire is a new row: no longer verified.
        t.connection().exec(u"delete from tdc_kyglz where \"单位名称\" = '甲医院'"_qs);
        insertRow(t.connection(), u"tdc_kyglz"_qs,
                  {{u"单位名称"_qs, u"甲医院"_qs}, {u"填写日期"_qs, u"2024-03-10 10:00:00"_qs}});
        s = readVerificationStatus(t.connection());
        // The new row has a new GUID, so the old verification no longer matches it: verified falls
        // from 2 to 1 and unverified rises from 1 to 2. The record itself stays, so verifications
        // is still 2.
        QCOMPARE(s.kinds[0].verified, 1);
        QCOMPARE(s.kinds[0].unverified, 2);
        QCOMPARE(s.kinds[0].verifications, 2);

        const std::vector<QStringList> rows = statusRows(s);
        // One verified of three stored questionnaires gives 33.3%.
        QCOMPARE(rows.front(),
                 (QStringList{u"已核对"_qs, u"认知信息调查表-科研管理者"_qs, {}, {}, {}, {}, u"1"_qs, u"33.3%"_qs}));
        // The share is taken of the recorded verifications, not of the questionnaires still
        // verified: 2 of 2 is 100.0%, where dividing by the 1 still verified would give 200%.
        QCOMPARE(rows[6], (QStringList{u"字段差异"_qs,
                                       u"认知信息调查表-科研管理者"_qs,
                                       {},
                                       u"2"_qs,
                                       u"Q2"_qs,
                                       u"2、您对澄岳基金的项目立项审评方式的评价："_qs,
                                       u"2"_qs,
                                       u"100.0%"_qs}));
    }

    void verificationRolledBackWithItsTransaction()
    {
        TempDatabase t;
        VerificationRecord r;
        r.guid = u"{X}"_qs;
        r.key = u"甲医院"_qs;
        r.fields.push_back({u"Q2"_qs, u"满意"_qs, u"一般"_qs, u"满意"_qs});
        // Made before the transaction opens, so that its rollback takes back the rows and leaves
        // the tables to be counted.
        ensureVerificationTables(t.connection());
        {
            db::Transaction tx(t.connection());
            recordVerification(t.connection(), r);
        } // no commit
        // Both tables are checked, as a verification and its fields must be undone together.
        QCOMPARE(t.count(u"tdc_verification"_qs), 0);
        QCOMPARE(t.count(u"tdc_verification_field"_qs), 0);
    }

    void window()
    {
        TempDatabase t;
        fill(t);
        DialogScript script;
        VerificationWindow w(t.connection());
        QCOMPARE(w.windowTitle(), u"核对情况"_qs);
        QCOMPARE(w.kinds->rowCount(), 3);
        QCOMPARE(w.kinds->item(0, 1)->text(), u"2"_qs);
        QCOMPARE(w.kinds->item(0, 2)->text(), u"1"_qs);
        QCOMPARE(w.fields->item(0, 2)->text(), u"Q2"_qs);
        QCOMPARE(w.unverified->rowCount(), 2);
        QCOMPARE(w.unverified->item(0, 1)->text(), u"丙医院"_qs);

        const QString csv = t.directory() + u"/status.csv"_qs;
        // Queued before the click, because the file dialog and the message box are answered while
        // the click is being handled.
        script.expectFile(csv).expectOk(u"核对情况已保存"_qs);
        QTest::mouseClick(w.saveButton, Qt::LeftButton);
        QVERIFY(script.done());
        QFile f(csv);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        // The UTF-8 byte order mark lets Excel recognise the encoding of the Chinese text.
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        QVERIFY(QString::fromUtf8(bytes).contains(u"未核对问卷,认知信息调查表-科研管理者,丙医院"_qs));

        insertRow(t.connection(), u"tdc_kyglz"_qs, {{u"单位名称"_qs, u"丁医院"_qs}});
        QTest::mouseClick(w.refreshButton, Qt::LeftButton);
        // The refresh must read the tables again: the two unverified from fill() and the row just
        // inserted make three.
        QCOMPARE(w.unverified->rowCount(), 3);
    }
};

QTEST_MAIN(VerificationTest)
#include "tst_verification.moc"
