/*
 * Builds an encrypted database through the program's own stores and turns databases into JSON that
 * can be compared value by value. make() writes the file, dump() reads one back, and differences()
 * holds two dumps against each other, with the expected one deciding which tables and columns
 * count. A dump taken earlier can be passed to dump() again as the pattern for reading a database
 * of another layout, which gives the same columns in the same order. The awkward answers come from
 * a fixed list by column and row number.
 */
#include "LayoutFixture.h"

#include "catalogue/Catalogue.h"
#include "db/Connection.h"
#include "db/RowSet.h"
#include "db/Schema.h"
#include "db/Sql.h"
#include "maintenance/Accounts.h"
#include "maintenance/AuditTrail.h"
#include "stores/CognitionStore.h"
#include "stores/OutputWorkingCopy.h"
#include "stores/PerformanceStore.h"

#include <QJsonArray>

namespace layoutfixture {

namespace {

// Both lists leave out the engine's own tables: the server is asked for the current schema alone,
// and names beginning with sqlite are dropped on a file.
QStringList tablesOf(db::Connection &c)
{
    const db::RowSet names =
        c.isServer() ? c.query(u"select tablename from pg_catalog.pg_tables where schemaname = current_schema() "
                               "order by tablename"_qs)
                     : c.query(u"select name from sqlite_master where type = 'table' and name not like 'sqlite%' "
                               "order by name"_qs);
    QStringList out;
    for (qsizetype r = 0; r < names.rowCount(); ++r)
        out << names.value(r, 0);
    return out;
}

QJsonArray toArray(const QStringList &list)
{
    QJsonArray a;
    for (const QString &s : list)
        a.append(s);
    return a;
}

// A missing or non-array value gives an empty list, since toArray() returns an empty array for it.
QStringList toList(const QJsonValue &value)
{
    QStringList out;
    for (const QJsonValue &v : value.toArray())
        out << v.toString();
    return out;
}

// Texts that were once read or written apart: blanks around, line breaks, quotes, a bar inside an
// other-text, characters beyond the first plane, what looks like a number or a formula, an empty one.
const QStringList kAwkward{
    u" 正高 "_qs,
    u"其它(民营|合资)"_qs,
    u"第一行\r\n第二行"_qs,
    u"引号'\"与反斜杠\\"_qs,
    u""_qs,
    u"𠀀生僻字𝄞"_qs,
    u"=1+1"_qs,
    u"  "_qs,
    u"%_通配?"_qs,
    u"有(义诊)"_qs,
    u"1e3"_qs,
    u"2010-02-30"_qs,
    u"0"_qs,
    u"-3.50"_qs,
    u"十年"_qs,
};

// 7 shares no factor with the 15 texts, so a column meets a different text in each of 15
// successive rows. Column 3 of row 2 gives (3 + 14) % 15 = 2, the text with the line break.
QString awkward(int column, int row)
{
    return kAwkward[(column + row * 7) % kAwkward.size()];
}

// Every column of a questionnaire, awkward but for the names that list and join it.
stores::Fields questionnaire(const QString &table, int row, const QMap<QString, QString> &given)
{
    stores::Fields fields;
    const QStringList columns = db::schema::columns(table);
    // i counts the given columns as well, so giving one a value does not shift the texts of the
    // others.
    for (int i = 0; i < int(columns.size()); ++i)
        fields << std::pair{columns[i], given.contains(columns[i]) ? given.value(columns[i]) : awkward(i, row)};
    return fields;
}

// An output's columns as its category's list window writes them.
stores::Fields output(const QString &code, int row)
{
    stores::Fields fields;
    int i = 0;
    for (const catalogue::Question &q : catalogue::outputCategory(code)->columns)
        fields << std::pair{q.column, awkward(i++, row)};
    return fields;
}

} // namespace

// Fixture files already kept were encrypted with this text; changed, it would no longer open them.
QString key()
{
    return u"layout-fixture 密钥'1"_qs;
}

QJsonObject dump(db::Connection &c, const QJsonObject &like)
{
    QJsonObject out;
    QJsonObject tables;
    const QStringList present = tablesOf(c);
    const QStringList names = like.isEmpty() ? present : like.value(u"tables").toObject().keys();
    for (const QString &table : names) {
        // A missing table is recorded and not thrown, so that differences() can report it by the
        // same mark.
        if (!present.contains(table)) {
            tables.insert(table, QJsonObject{{u"missing"_qs, true}});
            continue;
        }
        const QStringList columns =
            c.query(u"select * from "_qs + db::sql::quoted(table) + u" where 1 = 0"_qs).columns();
        QStringList wanted = like.isEmpty() ? columns : toList(like[u"tables"][table][u"columns"]);
        if (c.isServer())
            wanted.removeAll(u"rowid"_qs); // the server's own numbering
        QStringList select;
        // A column that is gone is replaced by a constant text, so the values of a row still stand
        // at the positions of wanted.
        for (const QString &column : wanted)
            select << (columns.contains(column) ? db::sql::quoted(column) : u"'(no such column)'"_qs);
        // On a file SQLite's rowid gives the stored order. On the server that needs a rowid column
        // in the table; elsewhere the rows are sorted by the first selected column.
        const QString order = c.isServer() && columns.contains(u"rowid"_qs) ? u" order by rowid"_qs
                              : c.isServer()                                ? u" order by 1"_qs
                                                                            : u" order by rowid"_qs;
        const db::RowSet rows =
            c.query(u"select "_qs + select.join(u", "_qs) + u" from "_qs + db::sql::quoted(table) + order);
        QJsonArray rowArray;
        for (qsizetype r = 0; r < rows.rowCount(); ++r)
            rowArray.append(toArray(rows.row(r)));
        tables.insert(table, QJsonObject{{u"columns"_qs, toArray(wanted)}, {u"rows"_qs, rowArray}});
    }
    out.insert(u"tables"_qs, tables);
    if (!c.isServer())
        out.insert(u"user_version"_qs, c.query(u"PRAGMA user_version"_qs).value(0, 0).toInt());
    return out;
}

QStringList differences(const QJsonObject &expected, const QJsonObject &actual, const QStringList &appendedTo,
                        const QStringList &skip)
{
    QStringList out;
    const QJsonObject want = expected[u"tables"].toObject(), got = actual[u"tables"].toObject();
    // Tables found in actual alone are passed over, as a later layout may add some.
    for (const QString &table : want.keys()) {
        const QJsonObject w = want[table].toObject(), g = got[table].toObject();
        if (g.isEmpty() || g.contains(u"missing")) {
            out << table + u": missing"_qs;
            continue;
        }
        const QStringList wColumns = toList(w[u"columns"]), gColumns = toList(g[u"columns"]);
        const QJsonArray wRows = w[u"rows"].toArray(), gRows = g[u"rows"].toArray();
        // Tables in appendedTo may have grown but not shrunk: with 10 rows expected, 12 pass and 9
        // are reported.
        if (wRows.size() != gRows.size() && !(appendedTo.contains(table) && gRows.size() > wRows.size())) {
            out << u"%1: %2 rows, expected %3"_qs.arg(table).arg(gRows.size()).arg(wRows.size());
            continue;
        }
        for (qsizetype r = 0; r < wRows.size(); ++r) {
            QStringList differing;
            for (qsizetype i = 0; i < wColumns.size(); ++i) {
                if (skip.contains(wColumns[i]))
                    continue;
                // Columns are matched by name, so a changed order is no difference; a column that
                // is gone shows up as a changed value.
                const qsizetype j = gColumns.indexOf(wColumns[i]);
                const QString before = wRows[r].toArray()[i].toString();
                const QString after = j < 0 ? u"(no such column)"_qs : gRows[r].toArray()[j].toString();
                if (before != after)
                    differing << u"%1 \"%2\" now \"%3\""_qs.arg(wColumns[i], before, after);
            }
            if (!differing.isEmpty()) {
                out << u"%1 row %2: %3"_qs.arg(table).arg(r + 1).arg(differing.join(u"; "_qs));
                break;
            }
        }
    }
    return out;
}

void make(const QString &file)
{
    db::Connection c;
    c.create(file, key());
    db::schema::create(c);

    // Accounts as qsd-admin user add makes them, and logins as the login window enters them.
    maintenance::audit::setCurrentAccount(u"qsd-admin"_qs);
    maintenance::accounts::add(c, u"admin"_qs, u"管理 口令'1"_qs, u"11111"_qs);
    maintenance::accounts::add(c, u"录入员"_qs, u"录入\"口令2"_qs, u"10100"_qs);
    maintenance::audit::loginAttempt(c, u"nobody"_qs, false);
    maintenance::audit::loginAttempt(c, u"录入员"_qs, true);

    // Research managers: one saved, one replaced by a correction, one deleted.
    stores::ResearchManagerStore managers(c);
    managers.save({}, questionnaire(u"tdc_kyglz"_qs, 0, {{u"单位名称"_qs, u"第一医院"_qs}}));
    managers.save({}, questionnaire(u"tdc_kyglz"_qs, 1, {{u"单位名称"_qs, u" 第二医院 "_qs}}));
    managers.save({}, questionnaire(u"tdc_kyglz"_qs, 2, {{u"单位名称"_qs, u"撤回的医院"_qs}}));
    // save() was called without a key, so the GUIDs come from the listing: column 0 is the unit,
    // column 2 the GUID. The unit with blanks around it matches neither branch and stays as saved.
    const db::RowSet listed = managers.listing();
    for (qsizetype r = 0; r < listed.rowCount(); ++r) {
        const QString unit = listed.value(r, 0), guid = listed.value(r, 2);
        if (unit == u"第一医院")
            managers.save(guid, questionnaire(u"tdc_kyglz"_qs, 3, {{u"单位名称"_qs, u"第一医院"_qs}}));
        else if (unit == u"撤回的医院")
            managers.remove(guid);
    }
    stores::NonStakeholderStore others(c);
    others.save({}, questionnaire(u"tdc_flyxgz"_qs, 4, {{u"单位名称"_qs, u"第一医院"_qs}}));
    others.save({}, questionnaire(u"tdc_flyxgz"_qs, 5, {{u"单位名称"_qs, u"第三医院"_qs}}));

    // Projects with their outputs, typed into the working copy as the list windows do.
    stores::PerformanceStore projects(c);
    stores::OutputWorkingCopy outputs(c);
    const QStringList names{u"课题甲"_qs, u"课题乙 (含括号|竖线)"_qs};
    for (int p = 0; p < int(names.size()); ++p) {
        // Emptied so that the second project does not take over the rows typed for the first.
        outputs.clear();
        // A project uses five row numbers, two for each of categories 1 and 8 and one for 13,
        // where 2 - true is 1. The first project takes 6 to 10 and the second 11 to 15, so no two
        // outputs share a row number.
        int row = 6 + p * 5;
        for (const QString &code : {u"1"_qs, u"8"_qs, u"13"_qs})
            for (int n = 1; n <= 2 - (code == u"13"); ++n)
                outputs.insert(code, QString::number(n), output(code, row++));
        stores::PerformanceSave save;
        save.projectName = names[p];
        save.entryDay = u"2011-07-0%1"_qs.arg(p + 1);
        save.fields =
            questionnaire(u"tdc_xmfzr"_qs, 6 + p, {{u"项目名称"_qs, names[p]}, {u"单位名称"_qs, u"第一医院"_qs}});
        projects.save(save);
    }
    outputs.clear();
    // The fixture tells nothing of the computer it was made on.
    c.exec(u"update tdc_log set computer = $1"_qs, {u"录入室"_qs});
}

} // namespace layoutfixture
