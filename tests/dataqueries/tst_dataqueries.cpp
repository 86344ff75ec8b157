// A query's life on either engine: raised from a check's finding, answered with a correction that
// changes the stored answer, closed, reopened, each change in the query's history and the trail; the
// rights of each step, which on a server the server itself enforces; the admin tool's listing.
#include "Fixture.h"
#include "TempDatabase.h"

#include "catalogue/Catalogue.h"
#include "checks/DataChecks.h"
#include "dataqueries/DataQueries.h"
#include "db/Connection.h"
#include "db/Migrations.h"
#include "db/RowSet.h"
#include "db/Settings.h"
#include "maintenance/AuditTrail.h"
#include "maintenance/Upgrade.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using testsupport::TempDatabase;
namespace dq = dataqueries;

namespace {

const QString kAll = u"11111"_qs;

struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

Run admin(const TempDatabase &d, const QStringList &arguments)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"QSD_DB_PASSWORD"_qs, d.key());
    p.setProcessEnvironment(env);
    // On the server the key is the station's password.
    p.start(QStringLiteral(QSD_ADMIN),
            QStringList{testsupport::onServer() ? u"--server"_qs : u"--database"_qs, d.path()} + arguments);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit)
        return {};
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

// The planted finding of 第二医院's 技术职称 ("教授", no item of the question).
checks::Finding titleFinding(db::Connection &c)
{
    for (const checks::Finding &f : checks::checkStored(c))
        if (f.table == u"tdc_kyglz" && f.column == u"技术职称")
            return f;
    return {};
}

QString storedTitle(db::Connection &c, const QString &key)
{
    return c.query(uR"(select "技术职称" from tdc_kyglz where "GUID" = $1)"_qs, {key}).value(0, 0);
}

// The trail's lines about queries, oldest first: their words without the query's number.
QStringList trail(db::Connection &c)
{
    const db::RowSet rows =
        c.query(u"select table_name, row_key, detail from tdc_log where action = $1 order by log_id"_qs, {u"质疑"_qs});
    QStringList lines;
    for (qsizetype r = 0; r < rows.rowCount(); ++r)
        lines << rows.row(r).join(u'|');
    return lines;
}

QString refusal(const std::function<void()> &change)
{
    try {
        change();
    } catch (const db::Error &e) {
        return e.message();
    }
    return {};
}

// An account's own connection: on the server its login role, whatever rights the program claims.
void logInAs(TempDatabase &d, db::Connection &c, const QString &name)
{
    d.openAnother(c);
    if (testsupport::onServer())
        c.logIn(name, name + u"-pw"_qs);
}

} // namespace

class TestDataQueries : public QObject {
    Q_OBJECT
private slots:
    void wholeLifeFromACheckFinding();
    void rightsOfEachStep();
    void outputRowsAndWorkbookRowsFromFindings();
    void adminRaisesFromTheCheckAndListsThem();
    void serverOfVersionOneGainsThemByItsUpgrade();
};

void TestDataQueries::wholeLifeFromACheckFinding()
{
    TempDatabase d;
    checksfixture::plant(d);
    db::Connection &c = d.connection();
    maintenance::audit::setCurrentAccount(u"核查员"_qs);
    const checks::Finding f = titleFinding(c);
    QCOMPARE(f.value, u"教授"_qs);
    QCOMPARE(dq::raiseFromFindings(c, {f}, kAll), 1);
    // Once open on an answer, the same finding raises nothing more.
    QCOMPARE(dq::raiseFromFindings(c, {f}, kAll), 0);
    std::vector<dq::Query> all = dq::list(c);
    QCOMPARE(all.size(), size_t(1));
    const dq::Query q = all[0];
    QCOMPARE(q.table, u"tdc_kyglz"_qs);
    QCOMPARE(q.key, f.key);
    QCOMPARE(q.subject, u"第二医院"_qs);
    QCOMPARE(q.raisedValue, u"教授"_qs);
    QCOMPARE(q.text, u"“教授”不是本题的选项"_qs);
    QCOMPARE(q.status, dq::pending());
    QCOMPARE(q.raisedBy, TempDatabase::trailAccount(u"核查员"_qs));

    // A correction the form would refuse is refused with the rule, and nothing changes.
    const QString refused = refusal([&] { dq::answer(c, q.id, u"按原件改"_qs, u"讲师"_qs, kAll); });
    QVERIFY2(refused.contains(u"“讲师”不是本题的选项"_qs), qPrintable(refused));
    QCOMPARE(dq::find(c, q.id)->status, dq::pending());
    QCOMPARE(storedTitle(c, q.key), u"教授"_qs);

    const QString item = catalogue::find(catalogue::Kind::ResearchManager, u"技术职称"_qs)->options.value(0);
    dq::answer(c, q.id, u"按原件改正"_qs, item, kAll);
    QCOMPARE(storedTitle(c, q.key), item);
    const dq::Query answered = *dq::find(c, q.id);
    QCOMPARE(answered.status, dq::answered());
    QVERIFY(answered.corrected);
    QCOMPARE(answered.newValue, item);
    QCOMPARE(answered.answer, u"按原件改正"_qs);
    // An answered query is not answered again.
    QVERIFY(!refusal([&] { dq::answer(c, q.id, u"再答"_qs, std::nullopt, kAll); }).isEmpty());
    // Nor does the check find the corrected answer any more.
    QCOMPARE(titleFinding(c).column, QString());

    dq::close(c, q.id, kAll);
    QCOMPARE(dq::find(c, q.id)->status, dq::closed());
    QVERIFY(dq::openOn(c, u"tdc_kyglz"_qs, q.key).empty());
    QVERIFY(!refusal([&] { dq::close(c, q.id, kAll); }).isEmpty());
    dq::reopen(c, q.id, u"原件不清"_qs, kAll);
    QCOMPARE(dq::find(c, q.id)->status, dq::pending());
    QCOMPARE(dq::openOn(c, u"tdc_kyglz"_qs, q.key).size(), size_t(1));

    const QString id = QString::number(q.id), title = dq::questionTitle(u"tdc_kyglz"_qs, u"技术职称"_qs);
    const QString at = u"tdc_kyglz|"_qs + q.key + u'|';
    QCOMPARE(trail(c), (QStringList{at + u"提出质疑 %1：%2 “教授”：“教授”不是本题的选项"_qs.arg(id, title),
                                    at + u"回复质疑 %1：按原件改正；%2 由“教授”改为“%3”"_qs.arg(id, title, item),
                                    at + u"关闭质疑 %1"_qs.arg(id), at + u"重新打开质疑 %1：原件不清"_qs.arg(id)}));
    const db::RowSet history = c.query(
        u"select action, status, old_value, new_value from tdc_query_event where query_id = $1 order by event_id"_qs,
        {q.id});
    QCOMPARE(history.rowCount(), 4);
    QCOMPARE(history.row(0), (QStringList{u"提出"_qs, dq::pending(), u"教授"_qs, QString()}));
    QCOMPARE(history.row(1), (QStringList{u"回复"_qs, dq::answered(), u"教授"_qs, item}));
    QCOMPARE(history.row(2), (QStringList{u"关闭"_qs, dq::closed(), QString(), QString()}));
    QCOMPARE(history.row(3), (QStringList{u"重新打开"_qs, dq::pending(), QString(), QString()}));
    // The filters of the window.
    QCOMPARE(dq::list(c, {dq::closed(), {}, {}, {}}).size(), size_t(0));
    QCOMPARE(dq::list(c, {dq::pending(), u"第二"_qs, u"技术职称"_qs, {}}).size(), size_t(1));
    QCOMPARE(dq::list(c, {{}, u"第一"_qs, {}, {}}).size(), size_t(0));
    QCOMPARE(dq::list(c, {{}, {}, {}, TempDatabase::trailAccount(u"核查员"_qs)}).size(), size_t(1));
    QCOMPARE(dq::list(c, {{}, {}, {}, u"别人"_qs}).size(), size_t(0));
}

// Answering needs the entry right of the questionnaire's kind, closing and reopening every right.  On
// the server each account connects as its own role and the program claims every right: the server's
// functions refuse all the same, and no direct write of the tables gets past it.
void TestDataQueries::rightsOfEachStep()
{
    TempDatabase d;
    checksfixture::plant(d);
    d.addUser(u"perf"_qs, u"perf-pw"_qs, u"00100"_qs);
    d.addUser(u"clerk"_qs, u"clerk-pw"_qs, u"10100"_qs);
    const checks::Finding f = titleFinding(d.connection());
    QCOMPARE(dq::raiseFromFindings(d.connection(), {f}, kAll), 1);
    const qint64 id = dq::list(d.connection()).at(0).id;
    const bool server = testsupport::onServer();
    const QString item = catalogue::find(catalogue::Kind::ResearchManager, u"技术职称"_qs)->options.value(0);

    db::Connection perf;
    logInAs(d, perf, u"perf"_qs);
    const QString claimed = server ? kAll : u"00100"_qs;
    const QString notEntered = refusal([&] { dq::answer(perf, id, u"改"_qs, item, claimed); });
    QVERIFY2(notEntered.contains(u"您没有录入这类调查表的权限，不能回复质疑"_qs), qPrintable(notEntered));
    if (server) {
        for (
            const QString &sql :
            {u"update tdc_query set status = '已关闭'"_qs, u"delete from tdc_query"_qs,
             u"insert into tdc_query_event (query_id, event_time, user_id, action, status) values (1, 'x', 'x', 'x', 'x')"_qs})
            QVERIFY2(!refusal([&] { perf.execScript(sql); }).isEmpty(), qPrintable(sql));
    }
    QCOMPARE(dq::find(d.connection(), id)->status, dq::pending());
    QCOMPARE(storedTitle(d.connection(), f.key), u"教授"_qs);

    db::Connection clerk;
    logInAs(d, clerk, u"clerk"_qs);
    const QString notOffice = refusal([&] { dq::close(clerk, id, server ? kAll : u"10100"_qs); });
    QVERIFY2(notOffice.contains(u"只有拥有全部权限的用户才能关闭或重新打开质疑"_qs), qPrintable(notOffice));
    dq::answer(clerk, id, u"改"_qs, item, server ? kAll : u"10100"_qs);
    QCOMPARE(storedTitle(d.connection(), f.key), item);
    const dq::Query q = *dq::find(d.connection(), id);
    QCOMPARE(q.status, dq::answered());
    QCOMPARE(q.changedBy, server ? u"clerk"_qs : maintenance::audit::currentAccount());
    dq::close(d.connection(), id, kAll);
    QVERIFY(!refusal([&] { dq::reopen(clerk, id, {}, server ? kAll : u"10100"_qs); }).isEmpty());
    QCOMPARE(dq::find(d.connection(), id)->status, dq::closed());
}

void TestDataQueries::outputRowsAndWorkbookRowsFromFindings()
{
    TempDatabase d;
    checksfixture::plant(d);
    db::Connection &c = d.connection();
    std::vector<checks::Finding> outputs;
    for (const checks::Finding &f : checks::checkStored(c))
        if (f.table == u"tdc_ktcc" && f.column == u"l_date")
            outputs.push_back(f);
    QCOMPARE(outputs.size(), size_t(1));
    checks::Finding sheet = outputs[0];
    sheet.table = u"DBGrid2"_qs;
    sheet.key = u"第 3 行"_qs;
    QCOMPARE(dq::raiseFromFindings(c, {outputs[0], sheet}, kAll), 1);
    const dq::Query q = dq::list(c).at(0);
    // An output row is named by its row number, and corrected there.
    const QString rowid =
        c.query(u"select rowid from tdc_ktcc where xmmc = $1 and l_date = $2"_qs, {u"课题乙"_qs, u"1995"_qs})
            .value(0, 0);
    QCOMPARE(q.key, rowid);
    QCOMPARE(q.raisedValue, u"1995"_qs);
    dq::answer(c, q.id, u"年份看错"_qs, u"2005"_qs, kAll);
    QCOMPARE(c.query(u"select l_date from tdc_ktcc where rowid = $1"_qs, {rowid.toLongLong()}).value(0, 0), u"2005"_qs);
}

void TestDataQueries::adminRaisesFromTheCheckAndListsThem()
{
    TempDatabase d;
    const QStringList planted = checksfixture::plant(d);
    const Run raised = admin(d, {u"check"_qs, u"--raise-queries"_qs});
    QVERIFY2(raised.exitCode == 0, qPrintable(raised.err));
    // Every finding on a stored answer but the two outputs of no project's questionnaire, whose rows are
    // found all the same: 17 findings, 17 queries.
    QVERIFY2(raised.out.contains(u"已提出 17 条质疑（已有未关闭质疑的 0 处未再提出）"_qs), qPrintable(raised.out));
    QCOMPARE(dq::list(d.connection()).size(), size_t(planted.size()));
    const Run again = admin(d, {u"check"_qs, u"--raise-queries"_qs});
    QVERIFY2(again.out.contains(u"已提出 0 条质疑（已有未关闭质疑的 17 处未再提出）"_qs), qPrintable(again.out));

    const dq::Query first = dq::list(d.connection()).at(0);
    dq::answer(d.connection(), first.id, u"已核对"_qs, std::nullopt, kAll);
    QTemporaryDir dir;
    const QString csv = dir.filePath(u"质疑.csv"_qs);
    const Run listed = admin(d, {u"queries"_qs, u"--status"_qs, u"已回复"_qs, u"--csv"_qs, csv});
    QCOMPARE(listed.exitCode, 0);
    QVERIFY2(listed.out.endsWith(u"共 1 条质疑\n"_qs), qPrintable(listed.out));
    const QList<QStringList> rows = checksfixture::readCsv(csv);
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0], dq::headers());
    QCOMPARE(rows[1], dq::toLine(*dq::find(d.connection(), first.id)));
    QCOMPARE(rows[1][8], u"已回复"_qs);
    QCOMPARE(rows[1][9], u"已核对"_qs);
    const Run all = admin(d, {u"queries"_qs});
    QVERIFY2(all.out.endsWith(u"共 17 条质疑\n"_qs), qPrintable(all.out));
    const Run bad = admin(d, {u"queries"_qs, u"--status"_qs, u"open"_qs});
    QCOMPARE(bad.exitCode, 1);
    QVERIFY2(bad.err.contains(u"--status 应是 待回复、已回复、已关闭 之一"_qs), qPrintable(bad.err));
}

// A server set up at version 1 has neither the tables nor their functions: its upgrade makes both, and
// stations refuse it until then.
void TestDataQueries::serverOfVersionOneGainsThemByItsUpgrade()
{
    if (!testsupport::onServer())
        QSKIP("the server engine");
    TempDatabase d;
    checksfixture::plant(d);
    d.addUser(u"clerk"_qs, u"clerk-pw"_qs, u"10100"_qs);
    d.asOwner(
        u"DROP FUNCTION qsd_query_raise(text, text, text, text, text, text, text, text), "
        "qsd_query_answer(bigint, text, boolean, text, text, text), "
        "qsd_query_status(bigint, text, text, text, text), qsd_query_event(bigint, text, text, text, text, text), "
        "qsd_query_may_enter(text); DROP TABLE tdc_query, tdc_query_event; "
        "UPDATE tdc_schema_version SET version = 1"_qs);
    db::Connection owner;
    d.openOwner(owner);
    db::Settings settings = d.settings();
    QVERIFY_THROWS_EXCEPTION(db::migrations::VersionError, maintenance::upgradeOnOpen(owner, settings));
    const maintenance::UpgradeResult r = maintenance::upgradeDatabase(owner, settings);
    QCOMPARE(r.from, 1);
    QCOMPARE(r.to, db::migrations::kCurrentVersion);
    db::Connection clerk;
    logInAs(d, clerk, u"clerk"_qs);
    const checks::Finding f = titleFinding(clerk);
    QCOMPARE(dq::raiseFromFindings(clerk, {f}, kAll), 1);
    QCOMPARE(dq::list(clerk).at(0).raisedBy, u"clerk"_qs);
    QVERIFY(!refusal([&] { clerk.execScript(u"delete from tdc_query"_qs); }).isEmpty());
}

QTEST_GUILESS_MAIN(TestDataQueries)
#include "tst_dataqueries.moc"
