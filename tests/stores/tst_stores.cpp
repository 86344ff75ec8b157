#include "TempDatabase.h"

#include "db/Connection.h"
#include "db/Users.h"
#include "maintenance/AuditTrail.h"
#include "stores/CognitionStore.h"
#include "stores/OutputWorkingCopy.h"
#include "stores/PerformanceStore.h"
#include "stores/SearchStatement.h"

#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <memory>

using stores::Fields;
using testsupport::TempDatabase;

namespace {

// The trail's rows, oldest first: action, table, key, subject, detail.
QList<QStringList> trail(db::Connection &c)
{
    // The list comes newest first, so it is walked from its last row to the first. The index is
    // signed: for an empty trail it starts at -1 and the loop does not run.
    const db::RowSet rows = maintenance::audit::list(c);
    QList<QStringList> result;
    for (qsizetype r = rows.rowCount() - 1; r >= 0; --r)
        result << QStringList{rows.value(r, u"操作"), rows.value(r, u"表"), rows.value(r, u"键"),
                              rows.value(r, u"单位或项目"), rows.value(r, u"说明")};
    return result;
}

// Lets one test body run against both cognition stores through their common base. A table name
// other than tdc_kyglz gives the store for non-stakeholders.
std::unique_ptr<stores::CognitionStore> cognitionStore(const QString &table, db::Connection &c)
{
    if (table == u"tdc_kyglz")
        return std::make_unique<stores::ResearchManagerStore>(c);
    return std::make_unique<stores::NonStakeholderStore>(c);
}

// A performance questionnaire as the window hands it over: a few of its columns.
stores::PerformanceSave performance(const QString &project, const QString &number, const QString &leader = u"张三"_qs)
{
    // The project name goes in twice: trimmed as projectName, under which the outputs are filed,
    // and as typed among the fields. For "课题甲 " the questionnaire keeps the blank while its
    // outputs do not. replacedKey and rewritesOutputs are left at their defaults for the caller to
    // set.
    stores::PerformanceSave s;
    s.projectName = project.trimmed();
    s.entryDay = u"2011-05-06"_qs;
    s.fields = {{u"填写日期"_qs, u"2011-05-06 00:00:00"_qs},
                {u"单位名称"_qs, u"协和医院"_qs},
                {u"项目名称"_qs, project},
                {u"项目编号"_qs, number},
                {u"姓名"_qs, leader}};
    return s;
}

// Writes to the working table directly, past OutputWorkingCopy, so the performance tests do not
// depend on that class for their starting data.
void addWorkingRow(db::Connection &c, const QString &dm, int xh, const QString &name)
{
    testsupport::insertRow(c, u"tdc_ktcc_temp"_qs,
                           {{u"dm"_qs, dm}, {u"xh"_qs, QString::number(xh)}, {u"name"_qs, name}});
}

// Puts a row among the stored outputs without a save. xmmc is the project name and the only link
// to a questionnaire, so it has to be given trimmed to be found.
void addOutput(db::Connection &c, const QString &project, const QString &dm, int xh, const QString &name)
{
    testsupport::insertRow(
        c, u"tdc_ktcc"_qs,
        {{u"xmmc"_qs, project}, {u"dm"_qs, dm}, {u"xh"_qs, QString::number(xh)}, {u"name"_qs, name}});
}

// The order of these columns is the order of the values in the expected rows below.
const QStringList kOutputColumns{u"xmmc"_qs, u"txsj"_qs, u"dm"_qs, u"xh"_qs, u"name"_qs};

} // namespace

class TestStores : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs the two by name: the function ending in _data supplies the rows, and the test
    // runs once for each of them.
    void cognitionSaveByReplacement_data();
    void cognitionSaveByReplacement();
    void cognitionFailedSaveKeepsTheStoredRow();
    void researchManagerUnitNameTaken_data();
    void researchManagerUnitNameTaken();
    void researchManagerRemove();

    void performanceSaveWritesTheWorkingCopy();
    void performanceReplacementTakesTheOutputsAlong();
    void performanceFailedOutputWriteFailsTheSave();
    void performanceReopenFillsTheWorkingCopy();
    void performanceRemove();
    void performanceDuplicates();
    void performanceOutputsByTrimmedName_data();
    void performanceOutputsByTrimmedName();
    void performanceSaveOnAServerInFewRoundTrips();

    void workingCopyEntries();
    void workingCopyFailuresChangeNothing();

    void searchStatement();
    void accountFind();
};

// --- cognition -------------------------------------------------------------------------------------------

void TestStores::cognitionSaveByReplacement_data()
{
    QTest::addColumn<QString>("table");
    QTest::newRow("research managers") << u"tdc_kyglz"_qs;
    QTest::newRow("non-stakeholders") << u"tdc_flyxgz"_qs;
}

// Follows one questionnaire through save, listing, open and replacement, with a second one beside
// it to show that only the intended row changes.
void TestStores::cognitionSaveByReplacement()
{
    QFETCH(QString, table);
    TempDatabase db;
    auto store = cognitionStore(table, db.connection());
    QCOMPARE(store->table(), table);

    store->save(
        {}, {{u"填写日期"_qs, u"2011-05-06 10:00:00"_qs}, {u"单位名称"_qs, u"协和医院"_qs}, {u"Q1"_qs, u"其它"_qs}});
    // Dated earlier than the first although saved after it, so a listing ordered by date would put
    // this one on top. By code point 协 (U+534F) comes before 朝 (U+671D).
    store->save(
        {}, {{u"填写日期"_qs, u"2011-05-01 09:00:00"_qs}, {u"单位名称"_qs, u"朝阳医院"_qs}, {u"Q1"_qs, u"很好"_qs}});
    const db::RowSet listed = store->listing();
    // The key is the third column, which is why the tests take value(row, 2) from a listing
    // wherever they need one.
    QCOMPARE(listed.columns(), (QStringList{u"单位名称"_qs, u"填写日期"_qs, u"GUID"_qs}));
    QCOMPARE(listed.rowCount(), 2);
    // By unit name, as the engine orders text.
    QCOMPARE(listed.value(0, 0), u"协和医院"_qs < u"朝阳医院"_qs ? u"协和医院"_qs : u"朝阳医院"_qs);
    // The row is looked up by its unit name, so the rest of the test does not depend on which of
    // the two is listed first.
    const qsizetype xiehe = listed.value(0, 0) == u"协和医院" ? 0 : 1;
    const QString key = listed.value(xiehe, 2);
    QVERIFY(key.startsWith(u'{'));

    db::RowSet opened = store->open(key);
    QCOMPARE(opened.rowCount(), 1);
    QCOMPARE(opened.value(0, u"Q1"), u"其它"_qs);

    // The replacement is a new row with a new key; the old one is gone, the other questionnaire stays.
    store->save(
        key, {{u"填写日期"_qs, u"2011-06-01 08:00:00"_qs}, {u"单位名称"_qs, u"协和医院"_qs}, {u"Q1"_qs, u"较好"_qs}});
    QCOMPARE(db.count(table), 2);
    // Opening a key that is no longer stored gives an empty result and does not throw.
    QVERIFY(store->open(key).isEmpty());
    const db::RowSet after = store->listing();
    const QString newKey = after.value(after.value(0, 0) == u"协和医院" ? 0 : 1, 2);
    QVERIFY(newKey != key);
    opened = store->open(newKey);
    QCOMPARE(opened.value(0, u"Q1"), u"较好"_qs);
    QCOMPARE(opened.value(0, u"填写日期"), u"2011-06-01 08:00:00"_qs);

    const QList<QStringList> rows = trail(db.connection());
    // Three saves give three rows: a replacement is recorded once, as 替换 with the old key in its
    // detail, and not as a removal followed by a save.
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows[0], (QStringList{u"保存"_qs, table, key, u"协和医院"_qs, QString()}));
    QCOMPARE(rows[2], (QStringList{u"替换"_qs, table, newKey, u"协和医院"_qs, u"替换 "_qs + key}));
}

void TestStores::cognitionFailedSaveKeepsTheStoredRow()
{
    TempDatabase db;
    stores::NonStakeholderStore store(db.connection());
    store.save({}, {{u"单位名称"_qs, u"协和医院"_qs}, {u"Q2"_qs, u"满意"_qs}});
    const QString key = store.listing().value(0, 2);
    // GUID is among the columns compared, so a row with the same content under a new key would not
    // pass as unchanged.
    const auto before = db.rows(u"tdc_flyxgz"_qs, {u"GUID"_qs, u"单位名称"_qs, u"Q2"_qs});

    // The new row is refused: the old one must not have gone, nor the trail have a row for it.
    db.refuse(db.connection(), u"before insert"_qs, u"tdc_flyxgz"_qs);
    QVERIFY_THROWS_EXCEPTION(db::Error, store.save(key, {{u"单位名称"_qs, u"协和医院"_qs}, {u"Q2"_qs, u"一般"_qs}}));
    QCOMPARE(db.rows(u"tdc_flyxgz"_qs, {u"GUID"_qs, u"单位名称"_qs, u"Q2"_qs}), before);
    // The one row is that of the first save. The refused replacement must not leave a record of
    // something that did not happen.
    QCOMPARE(trail(db.connection()).size(), 1);

    // An unknown column is the engine's error too, and leaves everything as it was.
    db.allow(db.connection());
    // The refusal had to be lifted first: it would raise db::Error too, and the test could not
    // tell whether the unknown column had been noticed.
    QVERIFY_THROWS_EXCEPTION(db::Error, store.save(key, {{u"单位名称"_qs, u"协和医院"_qs}, {u"Q99"_qs, u"x"_qs}}));
    QCOMPARE(db.rows(u"tdc_flyxgz"_qs, {u"GUID"_qs, u"单位名称"_qs, u"Q2"_qs}), before);
}

void TestStores::researchManagerUnitNameTaken_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("exceptFirst"); // ask while the first questionnaire is open
    QTest::addColumn<bool>("taken");
    QTest::newRow("new, name stored") << u"协和医院"_qs << false << true;
    QTest::newRow("new, name not stored") << u"同仁医院"_qs << false << false;
    // The stored name is "union". Asking for "Union" must find nothing, so the comparison respects
    // case.
    QTest::newRow("new, only the case differs") << u"Union"_qs << false << false;
    QTest::newRow("open, its own name only") << u"朝阳医院"_qs << true << false;
    QTest::newRow("open, another's name") << u"协和医院"_qs << true << true;
}

void TestStores::researchManagerUnitNameTaken()
{
    QFETCH(QString, name);
    QFETCH(bool, exceptFirst);
    QFETCH(bool, taken);
    TempDatabase db;
    stores::ResearchManagerStore store(db.connection());
    store.save({}, {{u"单位名称"_qs, u"朝阳医院"_qs}});
    // The key is taken while only one questionnaire is stored, so row 0 is certainly that of 朝阳医院
    // whatever the listing's order.
    const QString first = store.listing().value(0, 2);
    store.save({}, {{u"单位名称"_qs, u"协和医院"_qs}});
    store.save({}, {{u"单位名称"_qs, u"union"_qs}});
    // With a key given, the questionnaire under that key is left out of the search. That is what
    // lets an open questionnaire keep its own name but not take another's.
    QCOMPARE(store.unitNameTaken(name, exceptFirst ? first : QString()), taken);
}

void TestStores::researchManagerRemove()
{
    TempDatabase db;
    stores::ResearchManagerStore store(db.connection());
    store.save({}, {{u"单位名称"_qs, u"朝阳医院"_qs}});
    store.save({}, {{u"单位名称"_qs, u"协和医院"_qs}});
    const db::RowSet listed = store.listing();
    const QString key = listed.value(listed.value(0, 0) == u"协和医院" ? 0 : 1, 2);

    // A refused delete leaves the row and writes no trail row.
    db.refuse(db.connection(), u"before delete"_qs, u"tdc_kyglz"_qs);
    QVERIFY_THROWS_EXCEPTION(db::Error, store.remove(key));
    QCOMPARE(db.count(u"tdc_kyglz"_qs), 2);
    // Two rows, from the two saves; the failed removal adds none.
    QCOMPARE(trail(db.connection()).size(), 2);
    db.allow(db.connection());

    store.remove(key);
    QCOMPARE(db.rows(u"tdc_kyglz"_qs, {u"单位名称"_qs}), (QList<QStringList>{{u"朝阳医院"_qs}}));
    // The trail names the unit although its row is gone, so the name has to be read before the row
    // is deleted.
    QCOMPARE(trail(db.connection()).last(), (QStringList{u"删除"_qs, u"tdc_kyglz"_qs, key, u"协和医院"_qs, QString()}));
}

// --- performance -----------------------------------------------------------------------------------------

void TestStores::performanceSaveWritesTheWorkingCopy()
{
    TempDatabase db;
    db::Connection &c = db.connection();
    stores::PerformanceStore store(c);
    addWorkingRow(c, u"1"_qs, 1, u"论文A"_qs);
    addWorkingRow(c, u"1"_qs, 1, u"论文A"_qs); // the same entry twice is stored once
    addWorkingRow(c, u"2"_qs, 1, u"期刊B"_qs);

    // The name ends in a blank here. The questionnaire is expected to keep it, while the outputs
    // checked below are filed under the trimmed name. The flag rewritesOutputs is not set, and the
    // working copy is stored all the same.
    const QString key = store.save(performance(u"课题甲 "_qs, u"BJ-001"_qs));
    QCOMPARE(db.rows(u"tdc_xmfzr"_qs, {u"GUID"_qs, u"项目名称"_qs}), (QList<QStringList>{{key, u"课题甲 "_qs}}));
    // Stored under the trimmed name, with the entry day; the working copy stays as it is.
    QList<QStringList> outputs = db.rows(u"tdc_ktcc"_qs, kOutputColumns);
    std::sort(outputs.begin(), outputs.end()); // the engine's grouping picks the order
    QCOMPARE(outputs, (QList<QStringList>{{u"课题甲"_qs, u"2011-05-06"_qs, u"1"_qs, u"1"_qs, u"论文A"_qs},
                                          {u"课题甲"_qs, u"2011-05-06"_qs, u"2"_qs, u"1"_qs, u"期刊B"_qs}}));
    // Three rows went into the working table and two were stored; the duplicate is dropped on the
    // way, not removed from the working copy.
    QCOMPARE(db.count(u"tdc_ktcc_temp"_qs), 3);

    // A further questionnaire of the same project stored beside it: the key given back is that of the row
    // just written, not the first one found by its name.
    const QString second = store.save(performance(u"课题甲"_qs, u"BJ-002"_qs));
    QVERIFY(second != key);
    // Both questionnaires bear the same project name, so the project number is what shows that the
    // returned key belongs to the second one.
    QCOMPARE(db.rows(u"tdc_xmfzr"_qs, {u"GUID"_qs, u"项目编号"_qs}).last(), (QStringList{second, u"BJ-002"_qs}));
    QCOMPARE(trail(c).size(), 2);
    QCOMPARE(trail(c).last(), (QStringList{u"保存"_qs, u"tdc_xmfzr"_qs, second, u"课题甲"_qs, QString()}));
}

void TestStores::performanceReplacementTakesTheOutputsAlong()
{
    TempDatabase db;
    db::Connection &c = db.connection();
    stores::PerformanceStore store(c);
    // The working copy is still empty, so this save stores no outputs. Those that follow are added
    // by hand, one of them under another project to show that the replacement leaves it alone.
    const QString key = store.save(performance(u"课题甲"_qs, u"BJ-001"_qs));
    addOutput(c, u"课题甲"_qs, u"1"_qs, 1, u"旧论文"_qs);
    addOutput(c, u"别的课题"_qs, u"1"_qs, 1, u"别人的论文"_qs);
    addWorkingRow(c, u"3"_qs, 1, u"著作"_qs);

    // Renamed: the outputs under the old and the new name give way to the working copy's.
    stores::PerformanceSave save = performance(u"课题乙"_qs, u"BJ-001"_qs);
    // replacedKey names the stored row that has to go, and rewritesOutputs has the outputs stored
    // earlier make way for the working copy. Together they turn the save into a replacement.
    save.replacedKey = key;
    save.rewritesOutputs = true;
    const QString newKey = store.save(save);
    QVERIFY(newKey != key);
    QCOMPARE(db.rows(u"tdc_xmfzr"_qs, {u"GUID"_qs, u"项目名称"_qs}), (QList<QStringList>{{newKey, u"课题乙"_qs}}));
    // 旧论文 stood under the old name and is gone, 著作 comes from the working copy and stands under
    // the new name, and the other project's row is as it was.
    QCOMPARE(db.rows(u"tdc_ktcc"_qs, {u"xmmc"_qs, u"name"_qs}),
             (QList<QStringList>{{u"别的课题"_qs, u"别人的论文"_qs}, {u"课题乙"_qs, u"著作"_qs}}));
    QCOMPARE(trail(c).last(), (QStringList{u"替换"_qs, u"tdc_xmfzr"_qs, newKey, u"课题乙"_qs, u"替换 "_qs + key}));

    // Kept beside the stored one (the user did not replace it): nothing is deleted but this project's outputs.
    stores::PerformanceSave beside = performance(u"课题丙"_qs, u"BJ-003"_qs);
    // No replacedKey this time, so the stored questionnaire remains and the count rises to 2. The
    // working copy still holds 著作, which is why 课题丙 gets an output as well.
    beside.rewritesOutputs = true;
    store.save(beside);
    QCOMPARE(db.count(u"tdc_xmfzr"_qs), 2);
    QCOMPARE(db.rows(u"tdc_ktcc"_qs, {u"xmmc"_qs}),
             (QList<QStringList>{{u"别的课题"_qs}, {u"课题乙"_qs}, {u"课题丙"_qs}}));
}

// Questionnaire, outputs and trail have to change together. An error in the outputs, which are
// only one part of the save, must therefore undo the whole replacement.
void TestStores::performanceFailedOutputWriteFailsTheSave()
{
    TempDatabase db;
    db::Connection &c = db.connection();
    stores::PerformanceStore store(c);
    const QString key = store.save(performance(u"课题甲"_qs, u"BJ-001"_qs));
    addOutput(c, u"课题甲"_qs, u"1"_qs, 1, u"旧论文"_qs);
    addWorkingRow(c, u"1"_qs, 1, u"新论文"_qs);
    const auto rows = db.rows(u"tdc_xmfzr"_qs, {u"GUID"_qs, u"项目名称"_qs});
    const auto outputs = db.rows(u"tdc_ktcc"_qs, kOutputColumns);

    stores::PerformanceSave save = performance(u"课题甲"_qs, u"BJ-001"_qs);
    save.replacedKey = key;
    save.rewritesOutputs = true;
    // A replacement both deletes stored outputs and inserts new ones. Refusing one and then the
    // other stops the save at two different points, and the same state is expected after both.
    for (const QString &when : {u"before insert"_qs, u"before delete"_qs}) {
        db.refuse(c, when, u"tdc_ktcc"_qs);
        QVERIFY_THROWS_EXCEPTION(db::Error, store.save(save));
        db.allow(c);
        QCOMPARE(db.rows(u"tdc_xmfzr"_qs, {u"GUID"_qs, u"项目名称"_qs}), rows);
        QCOMPARE(db.rows(u"tdc_ktcc"_qs, kOutputColumns), outputs);
        QCOMPARE(trail(c).size(), 1);
        // The working copy keeps its row as well, so the user's entries are still there for
        // another attempt.
        QCOMPARE(db.count(u"tdc_ktcc_temp"_qs), 1);
    }
    // The engine giving up the whole transaction by itself fails it the same way.
    db.refuse(c, u"before delete"_qs, u"tdc_ktcc"_qs, true, u"giveup"_qs);
    // The transaction is already over when the error arrives, so the save has nothing left to roll
    // back and must still report the failure as db::Error.
    QVERIFY_THROWS_EXCEPTION(db::Error, store.save(save));
    QCOMPARE(db.rows(u"tdc_xmfzr"_qs, {u"GUID"_qs, u"项目名称"_qs}), rows);
    QCOMPARE(db.rows(u"tdc_ktcc"_qs, kOutputColumns), outputs);
}

void TestStores::performanceReopenFillsTheWorkingCopy()
{
    TempDatabase db;
    db::Connection &c = db.connection();
    stores::PerformanceStore store(c);
    stores::OutputWorkingCopy workingCopy(c);
    // Stored with blanks around the name, while the outputs below are filed under the bare 课题甲.
    // Reopening has to trim the name to bring the two together.
    const QString key = store.save(performance(u" 课题甲 "_qs, u"BJ-001"_qs));
    addOutput(c, u"课题甲"_qs, u"1"_qs, 1, u"论文A"_qs);
    addOutput(c, u"课题甲"_qs, u"13"_qs, 1, u"新技术"_qs);
    addOutput(c, u"课题乙"_qs, u"1"_qs, 1, u"别人的"_qs);
    // Left over from an earlier questionnaire. If reopening only added rows, this one would be
    // mixed in with those of 课题甲.
    addWorkingRow(c, u"2"_qs, 1, u"上一份的"_qs);

    // The outputs are found by the trimmed project name, and replace what the working copy held.
    const db::RowSet rows = store.reopen(key);
    QCOMPARE(rows.rowCount(), 1);
    QCOMPARE(rows.value(0, u"项目编号"), u"BJ-001"_qs);
    // Two of the three stored outputs belong to the project. The one of 课题乙 stays out, and the
    // leftover row is gone.
    QCOMPARE(db.rows(u"tdc_ktcc_temp"_qs, {u"dm"_qs, u"name"_qs}),
             (QList<QStringList>{{u"1"_qs, u"论文A"_qs}, {u"13"_qs, u"新技术"_qs}}));
    QVERIFY(workingCopy.holdsAny(u"13"_qs));

    // A questionnaire gone meanwhile gives no rows and leaves the working copy alone.
    QVERIFY(store.reopen(u"{gone}"_qs).isEmpty());
    QCOMPARE(db.count(u"tdc_ktcc_temp"_qs), 2);

    // When the copy fails the working copy is as it was.
    workingCopy.clear();
    addWorkingRow(c, u"2"_qs, 1, u"上一份的"_qs);
    db.refuse(c, u"before insert"_qs, u"tdc_ktcc_temp"_qs);
    QVERIFY_THROWS_EXCEPTION(db::Error, store.reopen(key));
    // Refilling removes the old rows before it inserts the new ones, so the leftover row can only
    // be here if the failed insert also undid that removal.
    QCOMPARE(db.rows(u"tdc_ktcc_temp"_qs, {u"dm"_qs, u"name"_qs}), (QList<QStringList>{{u"2"_qs, u"上一份的"_qs}}));
}

void TestStores::performanceRemove()
{
    TempDatabase db;
    db::Connection &c = db.connection();
    stores::PerformanceStore store(c);
    const QString key = store.save(performance(u"课题甲 "_qs, u"BJ-001"_qs));
    store.save(performance(u"课题乙"_qs, u"BJ-002"_qs));
    addOutput(c, u"课题甲"_qs, u"1"_qs, 1, u"论文A"_qs);
    addOutput(c, u"课题乙"_qs, u"1"_qs, 1, u"论文B"_qs);

    // The refusal is on the outputs, not on the questionnaire, so the counts below show whether
    // the two deletions stand or fall together.
    db.refuse(c, u"before delete"_qs, u"tdc_ktcc"_qs);
    QVERIFY_THROWS_EXCEPTION(db::Error, store.remove(key));
    QCOMPARE(db.count(u"tdc_xmfzr"_qs), 2);
    QCOMPARE(db.count(u"tdc_ktcc"_qs), 2);
    QCOMPARE(trail(c).size(), 2);
    db.allow(c);

    store.remove(key);
    QCOMPARE(db.rows(u"tdc_xmfzr"_qs, {u"项目名称"_qs}), (QList<QStringList>{{u"课题乙"_qs}}));
    // The outputs of 课题甲 went although the questionnaire's name ended in a blank: the removal
    // looks for them under the trimmed name. The trail, checked next, keeps the name as it was
    // stored.
    QCOMPARE(db.rows(u"tdc_ktcc"_qs, {u"xmmc"_qs}), (QList<QStringList>{{u"课题乙"_qs}}));
    QCOMPARE(trail(c).last(), (QStringList{u"删除"_qs, u"tdc_xmfzr"_qs, key, u"课题甲 "_qs, QString()}));
    // A key already gone deletes nothing else.
    store.remove(key);
    QCOMPARE(db.count(u"tdc_ktcc"_qs), 1);
}

void TestStores::performanceDuplicates()
{
    TempDatabase db;
    stores::PerformanceStore store(db.connection());
    const QString key = store.save(performance(u"课题甲"_qs, u"BJ-001"_qs));
    QVERIFY(store.projectNameTaken(u"课题甲"_qs));
    QVERIFY(!store.projectNameTaken(u"课题甲"_qs, key)); // its own name, while it is open
    QVERIFY(!store.projectNameTaken(u"课题乙"_qs));
    QVERIFY(store.projectNumberTaken(u"BJ-001"_qs));
    QVERIFY(!store.projectNumberTaken(u"BJ-002"_qs));
    // The store itself accepts a second questionnaire with the same name. projectNameTaken only
    // answers the question, and the decision is the caller's.
    store.save(performance(u"课题甲"_qs, u"BJ-002"_qs));
    QVERIFY(store.projectNameTaken(u"课题甲"_qs, key)); // now another has it too
}

// Outputs imported with blanks around their project name still belong to it (names are stored as typed),
// whichever blanks they are (a tab, the ideographic and the no-break space as the window's trimming
// drops them); a longer name that begins with it does not.
void TestStores::performanceOutputsByTrimmedName_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("stored");   // the questionnaire's name as stored
    QTest::addColumn<QStringList>("left"); // the outputs left in tdc_ktcc, or copied into the working copy
    const QStringList others{u"别的课题"_qs, u"课题甲!"_qs, u"课题甲乙"_qs};
    const QStringList same{u" 课题甲"_qs,      u"课题甲"_qs,   u"课题甲  "_qs,          u"\u3000课题甲"_qs,
                           u"课题甲\u3000"_qs, u"课题甲\t"_qs, u"\u00a0课题甲\u2003"_qs};
    const QStringList all = same + others;
    QTest::newRow("reopen") << u"reopen"_qs << u"课题甲 "_qs << same;
    QTest::newRow("save") << u"save"_qs << u"课题甲"_qs << (others + QStringList{u"课题甲"_qs});
    QTest::newRow("save renamed") << u"rename"_qs << u"课题甲 "_qs << (others + QStringList{u"课题丁"_qs});
    QTest::newRow("remove") << u"remove"_qs << u"课题甲 "_qs << others;
    QTest::newRow("name taken") << u"taken"_qs << u" 课题甲 "_qs << all;
    QTest::newRow("name taken, ideographic space") << u"taken"_qs << u"\u3000课题甲\u3000"_qs << all;
    QTest::newRow("reopen, ideographic space") << u"reopen"_qs << u"课题甲\u3000"_qs << same;
}

void TestStores::performanceOutputsByTrimmedName()
{
    QFETCH(QString, action);
    QFETCH(QString, stored);
    QFETCH(QStringList, left);
    TempDatabase db;
    db::Connection &c = db.connection();
    stores::PerformanceStore store(c);
    const QString key = store.save(performance(stored, u"BJ-001"_qs));
    for (const QString &name :
         {u" 课题甲"_qs, u"课题甲"_qs, u"课题甲  "_qs, u"\u3000课题甲"_qs, u"课题甲\u3000"_qs, u"课题甲\t"_qs,
          u"\u00a0课题甲\u2003"_qs, u"别的课题"_qs, u"课题甲!"_qs, u"课题甲乙"_qs})
        addOutput(c, name, u"1"_qs, 1, name);
    QString table = u"tdc_ktcc"_qs;
    if (action == u"reopen") {
        QCOMPARE(store.reopen(key).rowCount(), 1);
        table = u"tdc_ktcc_temp"_qs;
    } else if (action == u"save" || action == u"rename") {
        addWorkingRow(c, u"1"_qs, 1, u"新论文"_qs);
        stores::PerformanceSave save = performance(action == u"save" ? stored : u"课题丁"_qs, u"BJ-001"_qs);
        save.replacedKey = key;
        save.rewritesOutputs = true;
        store.save(save);
    } else if (action == u"remove") {
        store.remove(key);
    } else {
        QVERIFY(store.projectNameTaken(u"课题甲"_qs));
        QVERIFY(store.projectNameTaken(u"课题甲 "_qs));
        QVERIFY(store.projectNameTaken(u"\u3000课题甲"_qs));
        QVERIFY(!store.projectNameTaken(u"课题甲"_qs, key));
        QVERIFY(!store.projectNameTaken(u"课题甲乙"_qs));
    }
    QStringList names;
    for (const QStringList &row : db.rows(table, {u"xmmc"_qs}))
        names << row.value(0);
    if (action == u"reopen") { // the working copy holds no project name: the rows by their own name
        names.clear();
        for (const QStringList &row : db.rows(table, {u"name"_qs}))
            names << row.value(0);
    }
    names.sort();
    left.sort();
    QCOMPARE(names, left);
}

// --- the working copy ------------------------------------------------------------------------------------

// On a server a save runs as one function under the write lock; the trail and the history are exactly
// those of its statements sent one by one (as on a server set up before the function).
void TestStores::performanceSaveOnAServerInFewRoundTrips()
{
    if (!testsupport::onServer())
        QSKIP("round trips to a server");
    struct Outcome {
        QString trail, history;
        quint64 mostUnderLock = 0;
    };
    const auto work = [](bool function) {
        Outcome o;
        TempDatabase db;
        if (!function)
            db.asOwner(u"DROP FUNCTION qsd_save_xmfzr(text, jsonb, text, text, boolean, text, text, text)"_qs);
        db::Connection &c = db.connection();
        stores::PerformanceStore store(c);
        const auto underLock = [&] { o.mostUnderLock = std::max(o.mostUnderLock, c.serverRoundTripsUnderLock()); };
        for (int i = 1; i <= 3; ++i)
            addWorkingRow(c, u"1"_qs, i, u"论文"_qs + QString::number(i));
        addWorkingRow(c, u"1"_qs, 3, u"论文3"_qs); // the same item twice is stored once
        // Stored under its name trimmed of an ideographic space, as the window trims it.
        const QString first = store.save(performance(u"\u3000课题甲 "_qs, u"BJ-1"_qs));
        underLock();
        addOutput(c, u"课题乙"_qs, u"2"_qs, 1, u"别的"_qs); // a project's outputs under the new name go too
        // Replaced under a new name, its outputs along.
        store.reopen(first);
        addWorkingRow(c, u"2"_qs, 1, u"专著"_qs);
        stores::PerformanceSave s = performance(u" 课题乙 "_qs, u"BJ-1"_qs);
        s.replacedKey = first;
        s.rewritesOutputs = true;
        const QString second = store.save(s);
        underLock();
        store.remove(second);
        underLock();

        db::Connection owner;
        db.openOwner(owner);
        for (const QStringList &row : trail(owner))
            o.trail += row.join(u'|') + u'\n';
        const db::RowSet h = owner.query(u"select table_name, operation, row_key, old_row::text, role "
                                         "from tdc_change order by change_id"_qs);
        for (qsizetype r = 0; r < h.rowCount(); ++r)
            o.history += h.row(r).join(u'|') + u'\n';
        // Keys are the server's own each time: numbered by first appearance.
        QStringList keys;
        const QRegularExpression key(u"\\{[0-9A-F-]{36}\\}"_qs);
        for (const QRegularExpressionMatch &m : key.globalMatch(o.trail + o.history))
            if (!keys.contains(m.captured()))
                keys << m.captured();
        for (QString *text : {&o.trail, &o.history})
            for (qsizetype i = 0; i < keys.size(); ++i)
                text->replace(keys[i], u"<key"_qs + QString::number(i + 1) + u'>');
        return o;
    };
    const Outcome byFunction = work(true);
    const Outcome oneByOne = work(false);
    QVERIFY2(byFunction.mostUnderLock <= 4, qPrintable(QString::number(byFunction.mostUnderLock)));
    QVERIFY(oneByOne.mostUnderLock > byFunction.mostUnderLock);
    QVERIFY2(byFunction.trail.contains(u"替换|tdc_xmfzr|<key2>| 课题乙 |替换 <key1>"_qs), qPrintable(byFunction.trail));
    QCOMPARE(byFunction.trail, oneByOne.trail);
    // The first save and its 3 outputs, the output added by hand, the replacement (the old row, the new,
    // the 4 outputs of both names gone, 4 in), the deletion and its outputs.
    QCOMPARE(byFunction.history.count(u'\n'), (1 + 3) + 1 + (2 + 4 + 4) + (1 + 4));
    QCOMPARE(byFunction.history, oneByOne.history);
}

void TestStores::workingCopyEntries()
{
    TempDatabase db;
    stores::OutputWorkingCopy copy(db.connection());
    // Each pair is a column of the table and the title under which the list shows it.
    const QList<stores::OutputWorkingCopy::ListColumn> columns{{u"xh"_qs, u"序号"_qs}, {u"name"_qs, u"论文名称"_qs}};
    QCOMPARE(copy.nextNumber(u"1"_qs), QString());
    QVERIFY(!copy.holds(u"1"_qs, u"1"_qs));

    // Number 2 goes in before number 1, so the listing below can only be right if it sorts by
    // number and does not follow the order of entry.
    copy.insert(u"1"_qs, u"2"_qs, {{u"name"_qs, u"论文B"_qs}, {u"l_num"_qs, u"3.5"_qs}});
    copy.insert(u"1"_qs, u"1"_qs, {{u"name"_qs, u"论文A"_qs}, {u"l_num"_qs, QString()}});
    copy.insert(u"2"_qs, u"1"_qs, {{u"name"_qs, u"期刊"_qs}, {u"l_num"_qs, QString()}});
    // The number typed is matched as the stored integer.
    QVERIFY(copy.holds(u"1"_qs, u"2"_qs));
    // Numbers are counted within a category: 2 is used in category 1, but category 2 has only its
    // number 1.
    QVERIFY(!copy.holds(u"2"_qs, u"2"_qs));
    // Category 1 holds 1 and 2, so the next number is 2 + 1 = 3.
    QCOMPARE(copy.nextNumber(u"1"_qs), u"3"_qs);
    QCOMPARE(copy.count(u"1"_qs), std::optional<qlonglong>(2));
    db::RowSet listed = copy.list(u"1"_qs, columns);
    QCOMPARE(listed.columns(), (QStringList{u"序号"_qs, u"论文名称"_qs}));
    QCOMPARE(listed.row(0), (QStringList{u"1"_qs, u"论文A"_qs}));
    QCOMPARE(listed.row(1), (QStringList{u"2"_qs, u"论文B"_qs}));

    copy.rewrite(u"1"_qs, u"2"_qs, {{u"name"_qs, u"论文B改"_qs}, {u"l_num"_qs, u"4"_qs}});
    // An entry is addressed by category and number together. Only 2 in category 1 has changed, and
    // the two entries numbered 1 are as they were.
    QCOMPARE(db.rows(u"tdc_ktcc_temp"_qs, {u"dm"_qs, u"xh"_qs, u"name"_qs, u"l_num"_qs}),
             (QList<QStringList>{{u"1"_qs, u"2"_qs, u"论文B改"_qs, u"4"_qs},
                                 {u"1"_qs, u"1"_qs, u"论文A"_qs, QString()},
                                 {u"2"_qs, u"1"_qs, u"期刊"_qs, QString()}}));

    copy.remove(u"1"_qs, u"1"_qs);
    QCOMPARE(copy.list(u"1"_qs, columns).rowCount(), 1);
    // The entry removed was number 1 of category 1; number 1 of category 2 must survive it.
    QVERIFY(copy.holdsAny(u"2"_qs));

    // Another connection to the same file has a working copy of its own.
    db::Connection other;
    other.openSameAs(db.connection());
    QVERIFY(!stores::OutputWorkingCopy(other).holdsAny(u"2"_qs));

    copy.removeCategory(u"1"_qs);
    QVERIFY(!copy.holdsAny(u"1"_qs));
    QCOMPARE(copy.count(u"2"_qs), std::optional<qlonglong>(1));
    copy.clear();
    QCOMPARE(db.count(u"tdc_ktcc_temp"_qs), 0);
    QCOMPARE(db.count(u"tdc_ktcc"_qs), 0); // the stored outputs are never touched
}

void TestStores::workingCopyFailuresChangeNothing()
{
    TempDatabase db;
    stores::OutputWorkingCopy copy(db.connection());
    copy.insert(u"1"_qs, u"1"_qs, {{u"name"_qs, u"论文A"_qs}});
    const auto before = db.rows(u"tdc_ktcc_temp"_qs, {u"dm"_qs, u"xh"_qs, u"name"_qs});
    // Four calls fail in different ways, two through an unknown column and two through a refused
    // delete. One comparison at the end covers them, as none of them may leave a trace.
    QVERIFY_THROWS_EXCEPTION(db::Error, copy.insert(u"1"_qs, u"2"_qs, {{u"no_such_column"_qs, u"x"_qs}}));
    QVERIFY_THROWS_EXCEPTION(db::Error, copy.rewrite(u"1"_qs, u"1"_qs, {{u"no_such_column"_qs, u"x"_qs}}));
    db.refuse(db.connection(), u"before delete"_qs, u"tdc_ktcc_temp"_qs);
    QVERIFY_THROWS_EXCEPTION(db::Error, copy.remove(u"1"_qs, u"1"_qs));
    QVERIFY_THROWS_EXCEPTION(db::Error, copy.clear());
    QCOMPARE(db.rows(u"tdc_ktcc_temp"_qs, {u"dm"_qs, u"xh"_qs, u"name"_qs}), before);
}

// --- searches and accounts -------------------------------------------------------------------------------

void TestStores::searchStatement()
{
    TempDatabase db;
    testsupport::insertRow(
        db.connection(), u"tdc_kyglz"_qs,
        {{u"单位名称"_qs, u"Xiehe"_qs}, {u"单位级别"_qs, u"三级"_qs}, {u"填写日期"_qs, u"2011-05-06 00:00:00"_qs}});
    testsupport::insertRow(
        db.connection(), u"tdc_kyglz"_qs,
        {{u"单位名称"_qs, u"朝阳"_qs}, {u"单位级别"_qs, u"二级"_qs}, {u"填写日期"_qs, u"2011-05-07 10:30:00"_qs}});
    const QList<stores::search::Column> columns{
        {u"单位名称"_qs}, {u"单位级别"_qs, u"级别"_qs}, {u"填写日期"_qs, {}, true}};
    QCOMPARE(stores::search::titles(columns), (QStringList{u"单位名称"_qs, u"级别"_qs, u"填写日期"_qs}));

    // Empty criteria take no part; typed text is bound, never part of the statement.
    const QString typed = u"xiehe' or '1'='1"_qs;
    const stores::search::Statement s = stores::search::build(
        u"tdc_kyglz"_qs, columns, {{u"单位名称"_qs, typed}, {u"单位级别"_qs, QString()}}, db.connection());
    QVERIFY(!s.sql.contains(typed));
    QCOMPARE(s.params, db::Params{typed});
    QVERIFY(stores::search::run(db.connection(), u"tdc_kyglz"_qs, columns, {{u"单位名称"_qs, typed}}).isEmpty());

    // Without regard to ASCII case; a midnight time of day is dropped.
    db::RowSet found = stores::search::run(db.connection(), u"tdc_kyglz"_qs, columns, {{u"单位名称"_qs, u"XIEHE"_qs}});
    QCOMPARE(found.columns(), (QStringList{u"单位名称"_qs, u"级别"_qs, u"填写日期"_qs}));
    QCOMPARE(found.rowCount(), 1);
    QCOMPARE(found.row(0), (QStringList{u"Xiehe"_qs, u"三级"_qs, u"2011-05-06"_qs}));
    found = stores::search::run(db.connection(), u"tdc_kyglz"_qs, columns, {});
    QCOMPARE(found.rowCount(), 2);
    QCOMPARE(found.value(1, 2), u"2011-05-07 10:30:00"_qs);

    // A failing search is an empty result with the titles.
    const db::RowSet failed =
        stores::search::run(db.connection(), u"tdc_missing"_qs, columns, {{u"单位名称"_qs, u"x"_qs}});
    QCOMPARE(failed.columns(), stores::search::titles(columns));
    QVERIFY(failed.isEmpty());
}

void TestStores::accountFind()
{
    TempDatabase db;
    db.addUser(u"clerk"_qs, u"secret"_qs, u"10100"_qs);
    db.addRawUser(u"odd"_qs, QString(), {u" 1"_qs, u""_qs, QVariant(), u"2"_qs, u"0"_qs});
    db.addRawUser(QString(), QString(), {u"1"_qs, u"1"_qs, u"1"_qs, u"1"_qs, u"1"_qs});

    const std::optional<db::StoredAccount> clerk = db::users::find(db.connection(), u"clerk"_qs);
    QVERIFY(clerk);
    QCOMPARE(clerk->name, u"clerk"_qs);
    if (testsupport::onServer())
        db.connection().checkLogin(u"clerk"_qs, u"secret"_qs); // the server keeps the password, not the table
    else
        QVERIFY(db::users::verifyPassword(clerk->password, u"secret"_qs));
    QCOMPARE(clerk->rights, (QStringList{u"1"_qs, u"0"_qs, u"1"_qs, u"0"_qs, u"0"_qs}));

    // Flags as they stand, for the login to judge; a null one reads as empty.
    const std::optional<db::StoredAccount> odd = db::users::find(db.connection(), u"odd"_qs);
    QVERIFY(odd);
    QVERIFY(odd->password.isEmpty());
    QCOMPARE(odd->rights, (QStringList{u" 1"_qs, QString(), QString(), u"2"_qs, u"0"_qs}));

    // The exact name only; a row whose name is empty is no account.
    QVERIFY(!db::users::find(db.connection(), u"Clerk"_qs));
    QVERIFY(!db::users::find(db.connection(), u"nobody"_qs));
    QVERIFY(!db::users::find(db.connection(), QString()));
}

// The stores need no widgets, so this main creates only a QCoreApplication and the tests run
// without a display.
QTEST_GUILESS_MAIN(TestStores)
#include "tst_stores.moc"
