// One question added to the research managers' questionnaire, as a later layout would add it: the model
// gets the question, the form's layout its control; the schema, the form, the statistics, the workbook
// exchange, the analysis files and the query window follow without being told.
#include "DialogScript.h"
#include "Gui.h"
#include "TempDatabase.h"

#include "XlsReader.h"
#include "XlsxReader.h"
#include "analysis/AnalysisExport.h"
#include "catalogue/Catalogue.h"
#include "db/Schema.h"
#include "exchange/Exchange.h"
#include "queries/CognitionQueryWindow.h"
#include "questionnaires/ResearchManagerForm.h"
#include "statistics/Analysis.h"
#include "statistics/StatisticsSource.h"
#include "ui/Inputs.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

using testsupport::child;
using testsupport::DialogScript;
using testsupport::TempDatabase;

namespace {

const QString kColumn = u"Q19"_qs;
const QString kText = u"18、您认为澄岳基金对您单位临床科研条件改善的作用："_qs;
const QString kAnswer = u"一般"_qs;

// The one change to the model: a choice after the last question, in the table's last column.
void addQuestion(std::vector<catalogue::Form> &forms)
{
    catalogue::Form &f = forms.at(size_t(catalogue::Kind::ResearchManager));
    catalogue::Question q = f.questions.at(
        size_t(std::find_if(f.questions.begin(), f.questions.end(), [](const auto &x) { return x.column == u"Q16"; })
               - f.questions.begin()));
    q.column = kColumn;
    q.variable = u"q19"_qs;
    q.control = u"q19"_qs;
    q.number = u"18"_qs;
    q.text = kText;
    q.listTitle.clear();
    f.questions.push_back(q);
}

const catalogue::Question &added()
{
    return *catalogue::find(catalogue::Kind::ResearchManager, kColumn);
}

QString columnOf(const QStringList &header, const QStringList &row, const QString &name)
{
    return row.value(header.indexOf(name));
}

} // namespace

class TestAddedQuestion : public QObject {
    Q_OBJECT
private slots:
    void everythingFollowsTheModel();
};

void TestAddedQuestion::everythingFollowsTheModel()
{
    TempDatabase db;
    db::Connection &c = db.connection();

    // The schema: a new database has the column, last, in the table and in its staging table.
    QCOMPARE(c.query(u"select * from tdc_kyglz limit 0"_qs).columns().last(), kColumn);
    QCOMPARE(db::schema::columns(u"tdc_kyglz_temp"_qs).last(), kColumn);

    // The form: the layout's one more control, answered by a user, is saved and read back.
    cognition::Description layout = ResearchManagerForm::describe();
    layout.fields.push_back(cognition::choice(catalogue::Kind::ResearchManager, kColumn));
    {
        ResearchManagerForm form(c, layout);
        QVERIFY(testsupport::showActive(&form));
        testsupport::answerResearchManager(&form, u"甲医院"_qs, u"无"_qs);
        auto *combo = child<QComboBox>(&form, "q19");
        QCOMPARE(combo->count(), added().options.size());
        testsupport::focusTo(combo);
        QTest::keyClick(combo, Qt::Key_Home);
        for (int i = 0; i < added().options.indexOf(kAnswer); ++i)
            QTest::keyClick(combo, Qt::Key_Down);
        QCOMPARE(ui::comboText(combo), kAnswer);
        DialogScript script;
        script.expectOk(u"保存成功"_qs);
        QTest::mouseClick(child<QPushButton>(&form, "Button1"), Qt::LeftButton);
        QVERIFY(script.done());
    }
    const QList<QStringList> stored = db.rows(u"tdc_kyglz"_qs, {u"GUID"_qs, kColumn});
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored[0][1], kAnswer);
    {
        ResearchManagerForm form(c, layout);
        QVERIFY(testsupport::showActive(&form));
        form.openStored(stored[0][0], kColumn);
        QTRY_COMPARE(ui::comboText(child<QComboBox>(&form, "q19")), kAnswer);
        QCOMPARE(QApplication::focusWidget(), child<QComboBox>(&form, "q19"));
    }

    // The statistics: the question is offered and its answer counted.
    QCOMPARE(stats::findQuestion(catalogue::Kind::ResearchManager, kColumn), &added());
    const stats::Result counted = stats::analyse(stats::Source(c), catalogue::Kind::ResearchManager, added(), {});
    QVERIFY(!counted.tables.isEmpty());
    QStringList row;
    for (const QStringList &r : counted.tables.first().rows)
        if (r.value(0) == kAnswer)
            row = r;
    QCOMPARE(row.value(1), u"1"_qs);

    // The exchange: both workbooks carry the column under its name, and an import stores it again.
    QTemporaryDir dir;
    struct Book {
        QString extension;
        xls::ReadResult (*read)(const QString &, const std::function<void(qint64, qint64)> &);
    };
    for (const Book &book : {Book{u".xls"_qs, &xls::readWorkbook}, Book{u".xlsx"_qs, &xlsx::readWorkbook}}) {
        const QString path = dir.filePath(u"book"_qs + book.extension);
        QCOMPARE(exchange::exportWorkbook(c, path).error, QString());
        const xls::ReadResult read = book.read(path, {});
        QVERIFY2(read.ok, qPrintable(read.error));
        const xls::Sheet *sheet = read.sheet(u"DBGrid1"_qs);
        QVERIFY(sheet);
        QCOMPARE(sheet->header.last(), kColumn);
        QCOMPARE(columnOf(sheet->header, sheet->rows.at(0), kColumn), kAnswer);

        TempDatabase to;
        QVERIFY(exchange::emptyStaging(to.connection()));
        exchange::stageWorkbook(to.connection(), path);
        exchange::merge(to.connection(), exchange::findDuplicates(to.connection()));
        QCOMPARE(to.rows(u"tdc_kyglz"_qs, {kColumn}), QList<QStringList>{{kAnswer}});
    }

    // The analysis files: the variable, its question and its value.
    const analysis::Summary summary = analysis::exportAll(c, dir.path(), analysis::Format::Csv);
    QVERIFY(!summary.files.empty());
    QFile data(dir.filePath(u"tdc_kyglz.csv"_qs)), codebook(dir.filePath(u"tdc_kyglz_codebook.csv"_qs));
    QVERIFY(data.open(QIODevice::ReadOnly) && codebook.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(data.readAll()).remove(u'\uFEFF').split(u"\r\n"_qs);
    const QStringList header = lines.value(0).split(u','), values = lines.value(1).split(u',');
    QVERIFY2(header.contains(u"q19"_qs), qPrintable(lines.value(0)));
    const QString code = columnOf(header, values, u"q19"_qs);
    QCOMPARE(code, QString::number(added().options.indexOf(kAnswer) + 1));
    const QString book = QString::fromUtf8(codebook.readAll());
    QVERIFY2(book.contains(u"q19,"_qs) && book.contains(kText), qPrintable(book.left(400)));

    // The query window: its grid shows the column, titled by the question, with the stored answer.
    CognitionQueryWindow query(c);
    QVERIFY(testsupport::showActive(&query));
    QTest::mouseClick(child<QPushButton>(&query, "Button1"), Qt::LeftButton);
    auto *grid = child<QTableView>(&query, "DBGrid1");
    QTRY_COMPARE(grid->model()->rowCount(), 1);
    const int last = grid->model()->columnCount() - 1;
    QCOMPARE(grid->model()->headerData(last, Qt::Horizontal, Qt::ToolTipRole).toString(), kText);
    QCOMPARE(grid->model()->index(0, last).data().toString(), kAnswer);
}

int main(int argc, char *argv[])
{
    // Before anything reads the questionnaires.
    catalogue::testing::amendForms(addQuestion);
    QApplication app(argc, argv);
    TestAddedQuestion test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_added_question.moc"
