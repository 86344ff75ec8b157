// Comparing two typings: the fixtures' known differences and nothing else, whichever the sources are.
#include "Fixtures.h"
#include "TempDatabase.h"

#include "XlsReader.h"
#include "db/Connection.h"
#include "doubleentry/Comparison.h"
#include "doubleentry/Report.h"
#include "exchange/Exchange.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace doubleentry;

// Two encrypted sources are filled once and exported once, and the later slots compare them as
// database files, as workbooks or mixed. The first slots check single answers through sameAnswer,
// the middle ones whole comparisons and their report rows, and the last ones the saved files and
// the command line program. Qt Test runs initTestCase before the other slots and each _data slot
// before its test, so everything after it can rely on the filled members.
class CompareTest : public QObject {
    Q_OBJECT

    testsupport::TempDatabase m_a{u"key-of-a"_qs};
    // The key differs from the other database's, so a source opened with its neighbour's key would
    // be noticed.
    testsupport::TempDatabase m_b{u"key-of-b"_qs};
    // The directory and everything written into it go away with the test object, so the slots need
    // no clean-up of their own.
    QTemporaryDir m_dir;
    QString m_bookA, m_bookB;

    // An empty string from writeWorkbook means success. QVERIFY returns without a value and so
    // cannot be used in a function that returns a path; qFatal ends the whole run instead, as
    // nearly all later slots need the workbooks.
    QString exportTo(testsupport::TempDatabase &db, const QString &name)
    {
        const QString path = m_dir.filePath(name);
        const QString failure = exchange::writeWorkbook(exchange::readForExport(db.connection()), path);
        if (!failure.isEmpty())
            qFatal("export failed");
        return path;
    }

    // Works on its own copy. Comparing sorted lists ignores the order of lines but still notices a
    // missing, extra or doubled one.
    static QStringList sorted(QStringList l)
    {
        l.sort();
        return l;
    }

private slots:
    void initTestCase()
    {
        // Both databases must be filled before the export, because the workbooks hold only what
        // was there when they were written.
        fixtures::fillFirst(m_a.connection());
        fixtures::fillSecond(m_b.connection());
        m_bookA = exportTo(m_a, u"a.xls"_qs);
        m_bookB = exportTo(m_b, u"b.xls"_qs);
    }

    void sameAnswers_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("same");
        // Performance columns unless named for another form below.
        QTest::newRow("number with a zero fraction") << u"q2a"_qs << u"5"_qs << u"5.0"_qs << true;
        // Numeric answers are compared by value, not by text: 05 is 5, and 0.5 is .50 in the next
        // row.
        QTest::newRow("number with leading zero") << u"q2a"_qs << u"05"_qs << u"5"_qs << true;
        QTest::newRow("number fraction") << u"q2a"_qs << u"0.5"_qs << u".50"_qs << true;
        QTest::newRow("other number") << u"q2a"_qs << u"5"_qs << u"50"_qs << false;
        QTest::newRow("number vs blank") << u"q2a"_qs << u"5"_qs << u""_qs << false;
        QTest::newRow("blank vs blanks") << u"q2a"_qs << u""_qs << u"  "_qs << true;
        // A date column ignores a time part and accepts one-digit months and days, so both texts
        // read as 5 January 1970.
        QTest::newRow("date with and without time")
            << u"出生日期"_qs << u"1970-01-05"_qs << u"1970-1-5 00:00:00"_qs << true;
        QTest::newRow("date without leading zeros") << u"出生日期"_qs << u"1970-1-5"_qs << u"1970-01-05"_qs << true;
        // Another separator is no real date: compared as typed.
        QTest::newRow("date slashes") << u"出生日期"_qs << u"1970/01/05"_qs << u"1970-01-05"_qs << false;
        // A lenient parser would roll 30 February over to 2 March and call these equal; an
        // impossible day must stay mere text.
        QTest::newRow("no such day") << u"出生日期"_qs << u"2010-02-30"_qs << u"2010-03-02"_qs << false;
        QTest::newRow("no such day twice") << u"出生日期"_qs << u"2010-02-30"_qs << u"2010-02-30 "_qs << true;
        // In this column 1900-01-01 stands for a date nobody entered, so it equals an empty
        // answer.
        QTest::newRow("birth date not picked") << u"出生日期"_qs << u"1900-01-01"_qs << u""_qs << true;
        // A date-time column fills in a missing time as 00:00:00, which makes this pair equal and
        // the next one, at 10:00:00, different.
        QTest::newRow("date-time without its time is midnight")
            << u"填写日期"_qs << u"2024-03-01"_qs << u"2024-03-01 00:00:00"_qs << true;
        QTest::newRow("date-time without its time is not ten")
            << u"填写日期"_qs << u"2024-03-01"_qs << u"2024-03-01 10:00:00"_qs << false;
        QTest::newRow("number ending in a full stop") << u"工作年限"_qs << u"3."_qs << u"3"_qs << true;
        QTest::newRow("not a number, same text") << u"工作年限"_qs << u"十年"_qs << u"十年 "_qs << true;
        QTest::newRow("not a number vs a number") << u"工作年限"_qs << u"十年"_qs << u"10"_qs << false;
        // With the sign the text is no valid number here, so it must not be reduced to 3.
        QTest::newRow("a sign is not a number") << u"工作年限"_qs << u"-3"_qs << u"3"_qs << false;
        QTest::newRow("item with a trailing blank") << u"技术职称"_qs << u"正高 "_qs << u"正高"_qs << true;
        QTest::newRow("other date") << u"出生日期"_qs << u"1970-01-05"_qs << u"1970-01-06"_qs << false;
        // Unlike in a date column, the time counts here down to the second.
        QTest::newRow("date-time times") << u"填写日期"_qs << u"2024-03-01 10:00:00"_qs << u"2024-03-01 10:00:01"_qs
                                         << false;
        QTest::newRow("choice") << u"学位"_qs << u"博士"_qs << u"硕士"_qs << false;
        QTest::newRow("choice blanks around") << u"学位"_qs << u" 博士"_qs << u"博士"_qs << true;
        QTest::newRow("unknown choice texts") << u"学位"_qs << u"教授"_qs << u"教授 "_qs << true;
        QTest::newRow("text trimmed") << u"qq13"_qs << u"建议 "_qs << u"建议"_qs << true;
        QTest::newRow("text CRLF") << u"qq13"_qs << u"a\r\nb"_qs << u"a\nb"_qs << true;
        // Only blanks around a text are dropped; one inside it is part of the answer.
        QTest::newRow("text inner blank") << u"qq13"_qs << u"a b"_qs << u"ab"_qs << false;
    }
    // Each row is checked in both directions, since the result must not depend on which source is
    // called A. The null check on the question comes first because it is dereferenced below.
    void sameAnswers()
    {
        QFETCH(QString, column);
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, same);
        const catalogue::Question *q = catalogue::find(catalogue::Kind::Performance, column);
        QVERIFY(q);
        QCOMPARE(sameAnswer(*q, a, b), same);
        QCOMPARE(sameAnswer(*q, b, a), same);
    }

    void multiAndOtherText_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("same");
        // A multiple choice is a set of items, so the order in which they were typed carries no
        // meaning.
        QTest::newRow("order") << u"Q15"_qs << u"社区的医疗与服务能力|为医改政策的建立提供依据"_qs
                               << u"为医改政策的建立提供依据|社区的医疗与服务能力"_qs << true;
        // The bar inside the brackets belongs to the free text. Splitting at every bar would give
        // the broken pieces 其它(a and b) and lose the item.
        QTest::newRow("other text with a bar, moved")
            << u"Q15"_qs << u"其它(a|b)|社区的医疗与服务能力"_qs << u"社区的医疗与服务能力|其它(a|b)"_qs << true;
        QTest::newRow("other text differs") << u"Q15"_qs << u"其它(a)"_qs << u"其它(b)"_qs << false;
        QTest::newRow("one item more") << u"Q15"_qs << u"社区的医疗与服务能力"_qs << u"社区的医疗与服务能力|其它(a)"_qs
                                       << false;
        QTest::newRow("choice other text") << u"Q1"_qs << u"其它(科研)"_qs << u"其它(科研 )"_qs << true;
        QTest::newRow("choice other texts differ") << u"Q1"_qs << u"其它(科研)"_qs << u"其它(教学)"_qs << false;
        QTest::newRow("bare other is other without text") << u"Q1"_qs << u"其它"_qs << u"其它()"_qs << true;
        // Both pieces around the bar are blank and drop out, leaving no item at all, the same as
        // an empty answer.
        QTest::newRow("blank-only multi is empty") << u"Q15"_qs << u" | "_qs << u""_qs << true;
        // Not among the items: nothing to read but the text, so its order counts.
        QTest::newRow("unknown piece, moved")
            << u"Q15"_qs << u"社区的医疗与服务能力|培训"_qs << u"培训|社区的医疗与服务能力"_qs << false;
        QTest::newRow("unknown piece, blanks")
            << u"Q15"_qs << u"社区的医疗与服务能力|培训 "_qs << u" 社区的医疗与服务能力|培训"_qs << true;
        QTest::newRow("an item's own blank") << u"单位性质"_qs << u"中央单位"_qs << u"中央单位 "_qs << true;
    }
    // The same two-way check as sameAnswers, but against the research manager form, where the
    // multiple choice and other-text questions used here are found.
    void multiAndOtherText()
    {
        QFETCH(QString, column);
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, same);
        const catalogue::Question *q = catalogue::find(catalogue::Kind::ResearchManager, column);
        QVERIFY(q);
        QCOMPARE(sameAnswer(*q, a, b), same);
        QCOMPARE(sameAnswer(*q, b, a), same);
    }

    void itemBlankCounts()
    {
        // "很了解 " is an item with its blank; "了解" another item.
        const catalogue::Question *q = catalogue::find(catalogue::Kind::NonStakeholder, u"Q1");
        QVERIFY(q);
        // One text contains the other, so a match on part of the text would wrongly make these two
        // levels equal.
        QVERIFY(!sameAnswer(*q, u"很了解 "_qs, u"了解"_qs));
        QVERIFY(sameAnswer(*q, u"很了解 "_qs, u"很了解"_qs)); // a stray blank trimmed still reads as the item
    }

    // A skip rule reads the rest of each row: an empty answer the row was asked is 未填, one it was not
    // asked is 不适用, and the two are told apart.
    void skipRuleNeedsTheRow()
    {
        const catalogue::Question *q = catalogue::find(catalogue::Kind::Performance, u"项目分类其他");
        QVERIFY(q && !q->askedIfColumn.isEmpty());
        const auto row = [](const QString &kind) {
            return [kind](QStringView column) { return column == u"项目分类" ? kind : QString(); };
        };
        // Both rows chose 其它, the trailing blank aside, so both were asked and both left the
        // answer open: the same status.
        QVERIFY(sameAnswer(*q, {}, {}, row(u"其它"_qs), row(u"其它 "_qs)));
        // Neither category leads to the question, so both sides are not applicable, although the
        // categories themselves differ.
        QVERIFY(sameAnswer(*q, {}, u" "_qs, row(u"临床"_qs), row(u"基础"_qs)));
        // The texts are equally empty, but only the first row was asked. The following line swaps
        // the sides.
        QVERIFY(!sameAnswer(*q, {}, {}, row(u"其它"_qs), row(u"临床"_qs)));
        QVERIFY(!sameAnswer(*q, {}, {}, row(u"临床"_qs), row(u"其它"_qs)));
    }

    // The report keeps both stored texts and names the status of a side that is no answer.
    void statusesInTheReport()
    {
        // Makes a table with every column of the form and one row, in which columns not given stay
        // null. A misspelt column name in the values would be ignored silently, so the names must
        // match the catalogue.
        const auto table = [](catalogue::Kind kind, const std::vector<std::pair<QString, QString>> &values) {
            Table t;
            for (const catalogue::Question &q : catalogue::form(kind).questions)
                t.columns << q.column;
            QStringList row;
            for (const QString &c : t.columns) {
                QString v;
                for (const auto &[column, value] : values)
                    if (column == c)
                        v = value;
                row << v;
            }
            t.rows.push_back(row);
            return t;
        };
        Source a, b;
        a.name = u"a"_qs;
        b.name = u"b"_qs;
        a.xmfzr = table(catalogue::Kind::Performance, {{u"项目名称"_qs, u"项目一"_qs},
                                                       {u"工作年限"_qs, u"十年"_qs},
                                                       {u"技术职称"_qs, u"正高 "_qs},
                                                       {u"学位"_qs, u"教授"_qs},
                                                       {u"项目分类"_qs, u"其它"_qs},
                                                       {u"出生日期"_qs, u"1970-1-5"_qs},
                                                       {u"q2a"_qs, u"3."_qs}});
        b.xmfzr = table(catalogue::Kind::Performance, {{u"项目名称"_qs, u"项目一 "_qs},
                                                       {u"工作年限"_qs, u"10"_qs},
                                                       {u"技术职称"_qs, u"正高"_qs},
                                                       {u"学位"_qs, u"博士"_qs},
                                                       {u"项目分类"_qs, u"临床医学"_qs},
                                                       {u"出生日期"_qs, u"1970-01-05"_qs},
                                                       {u"q2a"_qs, u"3"_qs}});
        // The other forms keep their columns but lose their rows: they are valid tables without
        // records and so add nothing to the report.
        a.kyglz = b.kyglz = table(catalogue::Kind::ResearchManager, {});
        a.kyglz.rows.clear();
        b.kyglz.rows.clear();
        a.ktcc = b.ktcc = table(catalogue::Kind::Outputs, {});
        a.ktcc.rows.clear();
        b.ktcc.rows.clear();
        const Comparison c = compare(a, b);
        // Index 2 is the performance form. The projects pair although one name ends in a blank.
        QCOMPARE(c.summaries[2].paired, 1);
        QStringList shown;
        for (const QStringList &r : reportRows(c))
            shown << r[7] + u'/' + r[9] + u'/' + r[10];
        shown.sort();
        // 技术职称, 出生日期 and q2a are absent because their spellings mean the same. The last line comes
        // from the skip rule: A chose 其它 and owed an answer, while B's category never led to the
        // question. The stored text stays in front of the status where there is one.
        QStringList expected{u"工作年限/十年（无效）/10"_qs, u"学位/教授（不在选项中）/博士"_qs,
                             u"项目分类/其它/临床医学"_qs, u"项目分类其他/（未填）/（不适用）"_qs};
        expected.sort();
        QCOMPARE(shown, expected);
    }

    void fixtureDifferences_data()
    {
        QTest::addColumn<int>("a"); // 0 database file, 1 workbook
        QTest::addColumn<int>("b");
        QTest::newRow("file vs file") << 0 << 0;
        QTest::newRow("workbook vs workbook") << 1 << 1;
        QTest::newRow("file vs workbook") << 0 << 1;
        QTest::newRow("workbook vs file") << 1 << 0;
    }
    void fixtureDifferences()
    {
        QFETCH(int, a);
        QFETCH(int, b);
        // A workbook is loaded with an empty key, a database file with its own.
        const Source sa = a ? load(m_bookA, {}) : load(m_a.path(), m_a.key());
        const Source sb = b ? load(m_bookB, {}) : load(m_b.path(), m_b.key());
        const Comparison c = compare(sa, sb);
        // The non-stakeholder form is compared only between two database files; one workbook on
        // either side is enough to leave it out, as the check on index 1 confirms.
        const bool bothFiles = !a && !b;
        QCOMPARE(sorted(fixtures::projected(reportRows(c))), sorted(fixtures::expectedDifferences(bothFiles)));
        QVERIFY(c.anyDifference());
        QCOMPARE(c.summaries.size(), size_t(3));
        QCOMPARE(c.summaries[0].paired, 3); // 甲, 乙, 戊
        // 甲 and 乙 differ; 戊 is paired but agrees.
        QCOMPARE(c.summaries[0].differing, 2);
        QCOMPARE(c.summaries[1].compared, bothFiles);
        // 项目一 and 项目三 are on both sides; 项目二 is the one only A has.
        QCOMPARE(c.summaries[2].paired, 2);
        QCOMPARE(c.summaries[2].onlyA, 1);
        // Labels as the questionnaire shows them.
        const std::vector<QStringList> rows = reportRows(c);
        // Q2 is reported for just one unit, so the first match is the only one. The rows are kept
        // in a variable because both searches hand out iterators into them.
        const auto q2 = std::find_if(rows.begin(), rows.end(), [](const QStringList &r) { return r[7] == u"Q2"; });
        QVERIFY(q2 != rows.end());
        QCOMPARE((*q2)[6], u"2"_qs);
        QCOMPARE((*q2)[8], u"2、您对澄岳基金的项目立项审评方式的评价："_qs);
        const auto author =
            std::find_if(rows.begin(), rows.end(), [](const QStringList &r) { return r[7] == u"l_num2"; });
        QVERIFY(author != rows.end());
        QCOMPARE((*author)[8], u"第几作者"_qs);
        QCOMPARE((*author)[5], u"论文乙"_qs);
    }

    // Exports and compares the same data, so a value that the workbook changes in meaning on its
    // way would show up here. All three projects must pair, which rules out agreement through
    // empty tables.
    void sameSourceHasNoDifference()
    {
        const Comparison c = compare(load(m_a.path(), m_a.key()), load(m_bookA, {}));
        QVERIFY2(!c.anyDifference(), qPrintable(fixtures::projected(reportRows(c)).join(u'\n')));
        QCOMPARE(c.summaries[2].paired, 3);
    }

    // A source that cannot be read must raise SourceError rather than load as an empty one, which
    // would report every record as missing.
    void unreadableSources()
    {
        QVERIFY_THROWS_EXCEPTION(SourceError, load(m_a.path(), u"wrong key"_qs));
        QVERIFY_THROWS_EXCEPTION(SourceError, load(m_dir.filePath(u"missing.xls"_qs), {}));
        // A workbook without the exchange sheets.
        const QString other = m_dir.filePath(u"other.xls"_qs);
        QVERIFY(saveTableOk(other));
        QVERIFY_THROWS_EXCEPTION(SourceError, load(other, {}));
    }

    void savedReports()
    {
        const Comparison c = compare(load(m_a.path(), m_a.key()), load(m_b.path(), m_b.key()));
        const QString csv = m_dir.filePath(u"r.csv"_qs), xlsPath = m_dir.filePath(u"r.xls"_qs);
        // The file name's ending decides the format: the first call gives text, the second a
        // workbook.
        saveReport(c, csv);
        saveReport(c, xlsPath);
        QFile f(csv);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        // Skips the three bytes of the byte order mark. Counting lines by CRLF works because no
        // reported fixture value contains one; Q18, which does, agrees on both sides.
        const QStringList lines = QString::fromUtf8(bytes.mid(3)).split(u"\r\n"_qs, Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), int(reportRows(c).size()) + 1);
        QCOMPARE(lines[0], reportHeader().join(u','));
        const xls::ReadResult book = xls::readWorkbook(xlsPath);
        QVERIFY2(book.ok, qPrintable(book.error));
        QCOMPARE(book.sheets.size(), size_t(1));
        QCOMPARE(book.sheets[0].header, reportHeader());
        const std::vector<QStringList> written(book.sheets[0].rows.begin(), book.sheets[0].rows.end());
        // Compared unsorted on purpose: the saved workbook must keep the order of the report rows.
        QCOMPARE(fixtures::projected(written), fixtures::projected(reportRows(c)));
        // A field with a comma, quote or line break is wrapped in quotes and its inner quotes are
        // doubled, while the line break itself stays.
        QCOMPARE(csvField(u"a,\"b\"\nc"_qs), u"\"a,\"\"b\"\"\nc\""_qs);
        // A typed answer that a spreadsheet would run stays text; numbers stay numbers.
        const QString typed = m_dir.filePath(u"typed.csv"_qs);
        // The first two values gain a leading apostrophe, since @ and = would start a formula. -3
        // also begins with a sign that could start one, but it is a plain number and stays as it
        // is.
        saveTable(typed, u"Sheet1"_qs, {u"题目"_qs, u"A"_qs, u"B"_qs}, {{u"@x"_qs, u"=2+3"_qs, u"-3"_qs}});
        QFile t(typed);
        QVERIFY(t.open(QIODevice::ReadOnly));
        QCOMPARE(t.readAll().mid(3), QByteArray("\xE9\xA2\x98\xE7\x9B\xAE,A,B\r\n'@x,'=2+3,-3\r\n"));
    }

    void adminCompare_data()
    {
        QTest::addColumn<int>("mode"); // 0 differing files, 1 same content, 2 wrong key
        QTest::newRow("differences") << 0;
        QTest::newRow("agreeing") << 1;
        QTest::newRow("wrong key") << 2;
    }
    void adminCompare()
    {
        QFETCH(int, mode);
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The program takes the keys from its environment, not from its arguments.
        env.insert(u"QSD_KEY_A"_qs, m_a.key());
        env.insert(u"QSD_KEY_B"_qs, mode == 2 ? u"nope"_qs : m_b.key());
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(m_dir.path());
        const QString out = m_dir.filePath(u"admin.csv"_qs);
        // All three runs use this one name, so a file left by an earlier run would make the wrong
        // key case look as if it had written a report.
        QFile::remove(out);
        // The agreeing case sets database A against its own workbook, which needs no key.
        const QString b = mode == 1 ? m_bookA : m_b.path();
        p.start(QStringLiteral(QSD_ADMIN), {u"compare"_qs, m_a.path(), b, u"--output"_qs, out});
        QVERIFY(p.waitForFinished(30000));
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        // Exit code 1 means differences were found, 0 none, and 2 that the comparison could not be
        // made.
        QCOMPARE(p.exitCode(), mode == 0 ? 1 : mode == 1 ? 0 : 2);
        if (mode == 2) {
            // The message has to name the file whose key failed, here B, as the user gave two.
            QVERIFY2(err.contains(u"数据库密码不对，无法打开数据库文件 %1"_qs.arg(m_b.path())), qPrintable(err));
            QVERIFY(!QFile::exists(out));
            return;
        }
        QVERIFY2(err.isEmpty(), qPrintable(err));
        QFile f(out);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const int lines = int(f.readAll().count("\r\n"));
        // Each line ends in CRLF, the header included: 16 differences give 17, and agreeing
        // sources leave the header alone, so 1.
        QCOMPARE(lines, mode == 0 ? int(fixtures::expectedDifferences(true).size()) + 1 : 1);
    }

    // A key given as an option ends the program with code 2, the same code as for a source it
    // cannot open.
    void adminRefusesKeyOnCommandLine()
    {
        QProcess p;
        p.start(QStringLiteral(QSD_ADMIN), {u"compare"_qs, m_a.path(), m_b.path(), u"--key-a=secret"_qs});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 2);
    }

private:
    // Writes a readable workbook whose single sheet is not one of those the exchange format needs,
    // and reports whether the file really exists, so the later failure cannot come from a missing
    // file.
    static bool saveTableOk(const QString &path)
    {
        saveTable(path, u"Sheet1"_qs, {u"x"_qs}, {{u"1"_qs}});
        return QFile::exists(path);
    }
};

// The generated main uses QCoreApplication, so the tests run without a display.
QTEST_GUILESS_MAIN(CompareTest)
#include "tst_compare.moc"
