/*
 * Holds the questionnaire model against the code that collects and stores the answers. The forms
 * are built on a temporary database and searched for the controls the model names, without ever
 * being shown; the output windows are compared through their descriptors. The decoders are then
 * fed both hand-written texts and those the forms' own encoder produces, and a regular text has to
 * encode back to itself. What the tests share is the process-wide catalogue, which can no longer
 * be amended once it has been read.
 */
#include "TempDatabase.h"

#include "catalogue/Catalogue.h"
#include "outputs/OutputCategories.h"
#include "questionnaires/AnswerEncodings.h"
#include "questionnaires/NonStakeholderForm.h"
#include "questionnaires/PerformanceForm.h"
#include "questionnaires/ResearchManagerForm.h"
#include "questionnaires/XmfzrTables.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <memory>

using namespace catalogue;

// The slots keep nothing between them, so each can be run by itself; those that need a form or a
// database create their own.
class TestCatalogue : public QObject {
    Q_OBJECT
private slots:
    void lookups();
    void variablesAreValidAndUnique();
    void cognitionFormsHaveTheModelsControls_data();
    void cognitionFormsHaveTheModelsControls();
    void performanceFormHasTheModelsControls();
    void outputWindowsWriteWhatTheModelReads();
    void choicesDecode_data();
    void choicesDecode();
    void multiChoicesDecodeByTheKnownItems_data();
    void multiChoicesDecodeByTheKnownItems();
    void formEncodingsDecodeAndComeBack();
    void numbers();
};

void TestCatalogue::lookups()
{
    for (const Form &f : forms()) {
        // Addresses are compared, not contents: form() must hand out the very object in the list,
        // because pointers to questions are kept and compared elsewhere.
        QCOMPARE(&form(f.kind), &f);
        // The last question is the one a search that stops early would miss.
        QCOMPARE(find(f.kind, f.questions.back().column), &f.questions.back());
    }
    // A name that belongs to no question gives a null pointer, which callers can test.
    QCOMPARE(find(Kind::Performance, u"GUID"), nullptr);
    // The count is fixed on purpose, so adding or dropping a question of this form has to be
    // confirmed here as well.
    QCOMPARE(form(Kind::Performance).questions.size(), size_t(81));
    // Read once, the questionnaires cannot be changed under what was made from them.
    QVERIFY_THROWS_EXCEPTION(std::logic_error, testing::amendForms([](std::vector<Form> &) {}));
}

// The pattern allows one letter and up to 23 more characters, 24 in all. Stata's limit of 32 then
// leaves 8 for a suffix.
void TestCatalogue::variablesAreValidAndUnique()
{
    // Names SPSS and Stata both take, with room for the suffixes of derived variables.
    const QRegularExpression valid(u"^[a-z][a-z0-9_]{0,23}$"_qs);
    // Lower case is enough, since the pattern has already ruled out capitals.
    const QSet<QString> reserved{u"all"_qs,   u"and"_qs,    u"by"_qs,    u"eq"_qs,  u"ge"_qs,   u"gt"_qs,
                                 u"le"_qs,    u"lt"_qs,     u"ne"_qs,    u"not"_qs, u"or"_qs,   u"to"_qs,
                                 u"with"_qs,  u"in"_qs,     u"if"_qs,    u"int"_qs, u"long"_qs, u"byte"_qs,
                                 u"float"_qs, u"double"_qs, u"using"_qs, u"strl"_qs};
    for (const Form &f : forms()) {
        // Started afresh for each form: a variable must be unique within its questionnaire but may
        // occur again in another.
        QSet<QString> seen;
        for (const Question &q : f.questions) {
            QVERIFY2(valid.match(q.variable).hasMatch(), qPrintable(q.variable));
            QVERIFY2(!reserved.contains(q.variable), qPrintable(q.variable));
            QVERIFY2(!seen.contains(q.variable), qPrintable(q.variable));
            seen.insert(q.variable);
            QVERIFY(!q.text.isEmpty());
            // Works both ways: a choice without options fails, and so does a text or number
            // question that has some.
            QCOMPARE(q.options.isEmpty(), q.type != AnswerType::Choice && q.type != AnswerType::MultiChoice);
            // A negative value marks a question with no option that carries typed text; any other
            // is a position in the options, such as 4 for 其它 in Q15.
            if (q.textOption >= 0)
                QVERIFY(q.textOption < q.options.size());
        }
    }
}

namespace {

// The text a control shows: a list's items, a box's caption.
QStringList itemsOf(const QComboBox *combo)
{
    // Order and blanks are kept as shown, because an option's number is its position and the
    // comparison with the model is exact.
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

} // namespace

// The kind travels as an int, which needs no metatype of its own, and is cast back in the test.
void TestCatalogue::cognitionFormsHaveTheModelsControls_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("kyglz") << int(Kind::ResearchManager);
    QTest::newRow("flyxgz") << int(Kind::NonStakeholder);
}

void TestCatalogue::cognitionFormsHaveTheModelsControls()
{
    // Every question the model binds is answered on the form by the control of that name, with the
    // model's items; the form's own 填写日期 is the only column without one.
    QFETCH(int, kind);
    // Declared before the form, so that it is destroyed after it and the connection handed to the
    // form outlives it.
    testsupport::TempDatabase db;
    std::unique_ptr<QWidget> w;
    if (Kind(kind) == Kind::ResearchManager)
        w = std::make_unique<ResearchManagerForm>(db.connection());
    else
        w = std::make_unique<NonStakeholderForm>(db.connection());
    for (const Question &q : form(Kind(kind)).questions) {
        if (q.column == u"填写日期")
            continue;
        // Found by object name, so renaming a control in the form without changing the model fails
        // here.
        QWidget *control = w->findChild<QWidget *>(q.controlName());
        QVERIFY2(control, qPrintable(q.column + u" → "_qs + q.controlName()));
        switch (q.type) {
        case AnswerType::Choice:
            QVERIFY2(qobject_cast<QComboBox *>(control), qPrintable(q.column));
            QCOMPARE(itemsOf(qobject_cast<QComboBox *>(control)), q.options);
            // isHidden() tells whether the control itself was hidden. isVisible() would be false
            // for all of them, since the form is never shown.
            QCOMPARE(control->isHidden(), q.hidden);
            break;
        case AnswerType::MultiChoice: {
            // The six boxes CheckBox1 …, the text of "其它" and the box that stands alone where the
            // encodings expect them.
            QStringList captions;
            // The boxes are numbered from 1 and the options from 0, so CheckBox1 has to carry the
            // caption of option 0.
            for (int i = 1; i <= q.options.size(); ++i)
                captions << w->findChild<QAbstractButton *>(u"CheckBox%1"_qs.arg(i))->text();
            QCOMPARE(captions, q.options);
            QCOMPARE(q.textOption, answers::kOtherBox);
            QCOMPARE(q.exclusive, QList<int>{answers::kNoEffectBox});
            break;
        }
        // Whatever is neither kind of choice must be free text; a number or date question added to
        // these forms would fail here until it gets a case of its own.
        default:
            QCOMPARE(q.type, AnswerType::Text);
            QVERIFY2(qobject_cast<QLineEdit *>(control) || qobject_cast<QPlainTextEdit *>(control),
                     qPrintable(q.column));
            break;
        }
    }
}

void TestCatalogue::performanceFormHasTheModelsControls()
{
    testsupport::TempDatabase db;
    PerformanceForm w(db.connection());
    // A missing box yields an empty caption, which then fails the comparison with the options
    // instead of being dereferenced.
    auto caption = [&](const QString &name) {
        auto *b = w.findChild<QAbstractButton *>(name);
        return b ? b->text() : QString();
    };
    QStringList boxes9, question9; // question 9's boxes and their captions, in screen order
    // The question's boxes come from two lists, the ordinary ones and those that stand alone.
    // Going through all box names and picking out both restores their common order.
    for (const QString &box : xmfzr::namesOfKind(xmfzr::Kind::CheckBox))
        if (xmfzr::question9Boxes().contains(box) || xmfzr::question9Alone().contains(box)) {
            // Filled in step with the captions, so that position i in the options is also the box
            // at i.
            boxes9 << box;
            question9 << caption(box);
        }
    // Together with the lookup of every column below, equal counts leave no question of the model
    // without a column, provided that no column is listed twice.
    QCOMPARE(xmfzr::columns().size(), form(Kind::Performance).questions.size());
    for (const xmfzr::Column &c : xmfzr::columns()) {
        const Question *q = find(Kind::Performance, c.column);
        QVERIFY2(q, qPrintable(c.column));
        QWidget *control = w.findChild<QWidget *>(c.control);
        QVERIFY2(control, qPrintable(c.column + u" → "_qs + c.control));
        // Done for any column whose control is a list, whatever its source; the switch adds what
        // is particular to pairs of buttons and to question 9.
        if (auto *combo = qobject_cast<QComboBox *>(control)) {
            QCOMPARE(q->type, AnswerType::Choice);
            QCOMPARE(itemsOf(combo), q->options);
        }
        switch (c.source) {
        case xmfzr::Source::NewTech:
        case xmfzr::Source::YesNo:
            // The control's own caption is option 0 and its partner's option 1; swapping them
            // would turn one answer into the other.
            QCOMPARE(q->options, (QStringList{caption(c.control), caption(c.partner)}));
            break;
        case xmfzr::Source::MultiSelect:
            QCOMPARE(q->options, question9);
            QCOMPARE(q->options.at(q->textOption), caption(u"CheckBox9"_qs));
            // Equal sizes and membership of each box are compared because the two lists need not
            // be in the same order.
            QCOMPARE(q->exclusive.size(), xmfzr::question9Alone().size());
            for (int i : q->exclusive)
                QVERIFY(xmfzr::question9Alone().contains(boxes9.value(i)));
            break;
        default:
            break;
        }
    }
    // The list whose "其它" keeps its text in a column of its own.
    QCOMPARE(find(Kind::Performance, u"项目分类")->textColumn, u"项目分类其他"_qs);
}

void TestCatalogue::outputWindowsWriteWhatTheModelReads()
{
    const outputs::WindowDescriptor *windows[] = {
        &outputs::sciWindow(),  &outputs::tjyqkWindow(), &outputs::zbcbzzWindow(), &outputs::sbjktWindow(),
        &outputs::ktzlWindow(), &outputs::ktcgWindow(),  &outputs::ktccWindow()};
    // A set, so a category that appears in two windows counts once towards the total checked at
    // the end.
    QSet<QString> covered;
    for (const outputs::WindowDescriptor *w : windows) {
        for (const outputs::Category &category : w->categories) {
            const OutputCategory *c = outputCategory(category.code);
            QVERIFY2(c, qPrintable(category.code));
            covered.insert(category.code);
            QStringList expected;
            for (const outputs::FieldDescriptor &f : w->fields) {
                // An empty onlyFor means that the field belongs to all the window's categories;
                // otherwise it is left out of those not listed.
                if (!f.onlyFor.isEmpty() && !f.onlyFor.contains(category.code))
                    continue;
                expected << f.column;
                const Question *q = nullptr;
                for (const Question &column : c->columns)
                    if (column.column == f.column)
                        q = &column;
                QVERIFY2(q, qPrintable(category.code + u' ' + f.column));
                // For a text field it is enough that the model has the column; its type is not
                // compared.
                if (f.kind == outputs::FieldKind::Text)
                    continue;
                // The window writes a choice by its encoding; the model reads what it writes.
                QCOMPARE(q->type, AnswerType::Choice);
                QStringList stored;
                // The third item, i = 2, is stored as its own text, as "2" by position, or as "3"
                // by the remaining encoding, which counts from 1.
                for (int i = 0; i < f.items.size(); ++i)
                    stored << (f.encoding == outputs::Encoding::ItemText   ? f.items.at(i)
                               : f.encoding == outputs::Encoding::Position ? QString::number(i)
                                                                           : QString::number(i + 1));
                QCOMPARE(q->options, stored);
            }
            QStringList columns;
            for (const Question &q : c->columns)
                columns << q.column;
            // Both lists are sorted because the order of fields may differ between window and
            // model; a column missing on either side or listed twice still shows.
            std::sort(expected.begin(), expected.end());
            std::sort(columns.begin(), columns.end());
            QCOMPARE(columns, expected);
        }
    }
    QCOMPARE(covered.size(), 13);
    QCOMPARE(find(Kind::Outputs, u"dm")->options.size(), 13);
    // Options count from 0, so position 12 is the thirteenth category, whose code is "13".
    QCOMPARE(find(Kind::Outputs, u"dm")->optionLabel(12), outputCategory(u"13")->name);
}

// Matching is exact: 50%- 70% is an item of Q7 only with its inner blank. For an option with text
// just the outer brackets are removed, so 其它(a(b)|c) leaves a(b)|c.
void TestCatalogue::choicesDecode_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("option"); // -1 empty, -2 unexpected
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << u"Q2"_qs << QString() << -1 << QString();
    QTest::newRow("plain") << u"Q2"_qs << u"一般"_qs << 2 << QString();
    QTest::newRow("other with text") << u"Q1"_qs << u"其它(自拟)"_qs << 3 << u"自拟"_qs;
    QTest::newRow("other, empty text") << u"Q1"_qs << u"其它()"_qs << 3 << QString();
    QTest::newRow("parentheses inside") << u"Q1"_qs << u"其它(a(b)|c)"_qs << 3 << u"a(b)|c"_qs;
    QTest::newRow("other without parentheses") << u"Q1"_qs << u"其它"_qs << -2 << QString();
    QTest::newRow("yes with text") << u"Q8"_qs << u"有(自然基金)"_qs << 0 << u"自然基金"_qs;
    QTest::newRow("no") << u"Q8"_qs << u"无"_qs << 1 << QString();
    QTest::newRow("item of another copy") << u"Q2"_qs << u"非常满意"_qs << -2 << QString();
    QTest::newRow("blank differs") << u"Q7"_qs << u"50%-70%"_qs << -2 << QString();
    QTest::newRow("blank kept") << u"Q7"_qs << u"50%- 70%"_qs << 3 << QString();
}

void TestCatalogue::choicesDecode()
{
    QFETCH(QString, column);
    QFETCH(QString, stored);
    QFETCH(int, option);
    QFETCH(QString, text);
    const Question &q = *find(Kind::ResearchManager, column);
    const ChoiceAnswer a = decodeChoice(q, stored);
    QCOMPARE(a.empty, option == -1);
    QCOMPARE(a.unexpected, option == -2);
    // Empty and unexpected texts both give option -1; the two flags above are what tells them
    // apart.
    QCOMPARE(a.option, option < 0 ? -1 : option);
    QCOMPARE(a.text, text);
    // Only a recognised answer can be written back. 其它() must return with its empty brackets.
    if (option >= 0)
        QCOMPARE(encodeChoice(q, a.option, a.text), stored);
}

void TestCatalogue::multiChoicesDecodeByTheKnownItems_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QList<int>>("ticked");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("unexpected");
    QTest::addColumn<bool>("irregular");
    // Options 0 and 2 of Q15, in the order in which the form writes them.
    const QString a = u"社区的医疗与服务能力"_qs, c = u"为医改政策的建立提供依据"_qs;
    QTest::newRow("empty") << QString() << QList<int>{} << QString() << QStringList{} << false;
    QTest::newRow("two") << a + u'|' + c << QList<int>{0, 2} << QString() << QStringList{} << false;
    QTest::newRow("other with a bar") << a + u"|其它(甲|乙)"_qs << QList<int>{0, 4} << u"甲|乙"_qs << QStringList{}
                                      << false;
    // The text ends at the last bracket, so the item's words inside it are not taken for a tick.
    // In the next row nothing closes after the item, so the bracket before the bar ends the text
    // and the item counts.
    QTest::newRow("other text like an item")
        << u"其它(x)|"_qs + c + u")"_qs << QList<int>{4} << u"x)|"_qs + c << QStringList{} << false;
    QTest::newRow("other first") << u"其它(x)|"_qs + a << QList<int>{0, 4} << u"x"_qs << QStringList{} << true;
    QTest::newRow("alone") << u"没什么作用"_qs << QList<int>{5} << QString() << QStringList{} << false;
    QTest::newRow("unknown segment") << a + u"|别的|"_qs + c << QList<int>{0, 2} << QString() << QStringList{u"别的"_qs}
                                     << true;
    // Both items are recognised, but option 2 stands before option 0, which the encoder would not
    // write, hence irregular.
    QTest::newRow("order of another copy") << c + u'|' + a << QList<int>{0, 2} << QString() << QStringList{} << true;
    QTest::newRow("trailing bar") << a + u'|' << QList<int>{0} << QString() << QStringList{} << true;
    QTest::newRow("prefix is not the item")
        << a + u"x"_qs << QList<int>{} << QString() << QStringList{a + u"x"_qs} << true;
}

void TestCatalogue::multiChoicesDecodeByTheKnownItems()
{
    QFETCH(QString, stored);
    QFETCH(QList<int>, ticked);
    QFETCH(QString, text);
    QFETCH(QStringList, unexpected);
    QFETCH(bool, irregular);
    const Question &q = *find(Kind::ResearchManager, u"Q15");
    const MultiAnswer m = decodeMulti(q, stored);
    QCOMPARE(m.empty, stored.isEmpty());
    QList<int> got;
    // Turns the flags into positions, so the rows can list just the ticked options.
    for (size_t i = 0; i < m.ticked.size(); ++i)
        if (m.ticked[i])
            got << int(i);
    QCOMPARE(got, ticked);
    QCOMPARE(m.text, text);
    QCOMPARE(m.unexpected, unexpected);
    QCOMPARE(m.irregular, irregular);
    // A regular text is one that encoding reproduces exactly. An irregular one, such as a text
    // with a trailing bar, is not expected to come back unchanged.
    if (!irregular)
        QCOMPARE(encodeMulti(q, m.ticked, m.text), stored);
}

void TestCatalogue::formEncodingsDecodeAndComeBack()
{
    // Every answer the cognition forms can write reads back as itself.
    const Question &q = *find(Kind::NonStakeholder, u"Q22");
    // Runs through every combination of the six boxes except none ticked, one bit to a box: 17 is
    // binary 010001 and ticks boxes 0 and 4. The bound has to follow kBoxCount.
    for (int bits = 1; bits < 64; ++bits) {
        answers::MultiSelect value;
        for (int i = 0; i < answers::kBoxCount; ++i)
            value.ticked[size_t(i)] = bits & (1 << i);
        // The text imitates an answer, with the item's own name, brackets and a bar, to try the
        // decoder where it could most easily split wrongly.
        value.otherText = value.ticked[answers::kOtherBox] ? u"其它(|)"_qs : QString();
        // Written by the forms' encoder and read by the model's decoder, so the two are held to
        // the same format.
        const QString stored = answers::encodeMultiSelect(value);
        const MultiAnswer m = decodeMulti(q, stored);
        QVERIFY2(!m.irregular, qPrintable(stored));
        QCOMPARE(encodeMulti(q, m.ticked, m.text), stored);
        // With the no-effect box ticked the other text is not compared, because that item stands
        // alone; 48, for example, ticks boxes 4 and 5 together.
        if (!value.ticked[answers::kNoEffectBox])
            QCOMPARE(m.text, value.otherText);
    }
    // Question 9 of the performance form: "不了解" stands alone as "没什么作用" does.
    const Question &q9 = *find(Kind::Performance, u"qq9");
    // Options 0 and 1 are both ticked, yet only the item that stands alone is written.
    QCOMPARE(encodeMulti(q9, {true, true, false, false, false, false, false}, {}), u"不了解"_qs);
    QCOMPARE(encodeMulti(q9, {false, false, true, false, false, true, false}, u"x"_qs),
             u"社区医疗服务及重大疾病防治模式的转变|其它(x)"_qs);
}

void TestCatalogue::numbers()
{
    // Digits on one side of the stop are enough, as in "7." and ".5".
    for (const char *good : {"0", "12", "12.5", "7.", ".5"})
        QVERIFY2(isNumber(QString::fromLatin1(good)), good);
    // The blank in " 1" is refused here although answer() reads " 12 " as 12, so a caller that
    // tolerates blanks has to drop them first.
    for (const char *bad : {"", ".", "1.2.3", "-1", " 1", "1e3", "十"})
        QVERIFY2(!isNumber(QString::fromUtf8(bad)), bad);
}

// Creates the QApplication that the forms need before any widget can be built.
QTEST_MAIN(TestCatalogue)
#include "tst_catalogue.moc"
