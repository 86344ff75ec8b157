#pragma once

#include "Presentation.h"
#include "StatisticsSource.h"

#include "catalogue/Catalogue.h"

#include <QDateTime>

#include <functional>
#include <optional>
#include <vector>

// The statistics of the study's questions: what the window, the report and the admin tool ask for.
namespace stats {

// The questions a form offers for statistics, in the paper form's order (by section, then number):
// every column the form asks (hidden columns and the columns that only hold the text of a plain "其它"
// are left out).  The outputs offer one: their categories (`dm`).
std::vector<const catalogue::Question *> questions(catalogue::Kind kind);
// A question's number and text as the paper prints them ("2.1 课题经费获得情况：拨款（万元）").
QString questionTitle(const catalogue::Question &question);
// The title where questions of several sections stand in one list: where the form numbers each
// section from 1, with the section in front ("课题的绩效信息 · 1、课题计划完成情况：").
QString questionLabel(catalogue::Kind kind, const catalogue::Question &question);
// A question of a form by its column or its variable name (without regard to ASCII case).
const catalogue::Question *findQuestion(catalogue::Kind kind, QStringView key);
// A form by its table's short name ("kyglz"), its table or its title.
std::optional<catalogue::Kind> findKind(QStringView key);
QString kindKey(catalogue::Kind kind); // "kyglz", "flyxgz", "xmfzr", "ktcc"
// The questions that can be crossed: single choices.
bool crossable(const catalogue::Question &question);

// One question's tables and chart for the filtered questionnaires.
Result analyse(const Source &source, catalogue::Kind kind, const catalogue::Question &question, const Filter &filter);
// Every question of a form counted in one read (the report), or one question's columns (a window that
// shows one question after another and keeps what it counted); then a question shown from the count.
// `pairs`: further columns counted together in the same read (the report's cross-tables).
Counted countForm(const Source &source, catalogue::Kind kind, const Filter &filter,
                  const QList<QPair<QString, QString>> &pairs = {});
Counted countQuestion(const Source &source, catalogue::Kind kind, const catalogue::Question &question,
                      const Filter &filter);
Result analyse(const Counted &counted, catalogue::Kind kind, const catalogue::Question &question, const Filter &filter);
// The outputs per category counted (what the outputs' one question shows), then shown from the count.
Outputs countOutputs(const Source &source, const Filter &filter);
Result analyseOutputs(const Outputs &counted);
// Two choice questions of one form crossed.
Result analyseCross(const Source &source, catalogue::Kind kind, const catalogue::Question &rows,
                    const catalogue::Question &columns, const Filter &filter);
// From a count that holds the pair (rows' column, columns' column).
Result analyseCross(const Counted &counted, catalogue::Kind kind, const catalogue::Question &rows,
                    const catalogue::Question &columns, const Filter &filter);

// A cross-table the report shows: two single-choice questions of one form.
struct CrossChoice {
    catalogue::Kind kind;
    const catalogue::Question *rows = nullptr;
    const catalogue::Question *columns = nullptr;
};
// "kyglz:单位性质×Q10": the form (as findKind() takes it), then the row question and the column
// question (as findQuestion() takes them) joined by "×" (or "x", "*").  None, with why, for a text that
// names no form, no question, or a question that is no single choice.
std::optional<CrossChoice> parseCross(QStringView text, QString *problem = nullptr);
// The report's cross-tables unless the settings choose others: each questionnaire's key question, the
// fund's effect on the clinical level (科研管理者 Q10, 非利益相关者 Q5, 项目承担人 qq4), by 单位性质
// and by 单位级别 (医院级别).
QStringList defaultCrosses();

// The whole study, for the report.
struct FormResults {
    catalogue::Kind kind;
    QString title;
    qint64 questionnaires = 0;
    QStringList notes;
    QList<Result> results;
    QStringList sections; // the paper's section of each result
};
struct Study {
    Filter filter;
    QDateTime made;
    QList<FormResults> forms;
    // The chosen cross-tables, each with its tests; notes on choices that could not be made.
    QList<Result> crosses;
    QStringList crossNotes;
    // No questionnaire of any kind passed the filter.
    bool isEmpty() const;
};
// The questionnaires of every kind that pass the filter: none, and the report would be empty.
qint64 matching(const Source &source, const Filter &filter);
// What the report and the admin tool say when nothing passed the filter.
QString nothingMatched(const Filter &filter);

// progress(done, total) after each form's questions are read and counted.
// `crosses`: the cross-tables, as parseCross() reads them (every form's counted in its one read).
Study analyseStudy(const Source &source, const Filter &filter,
                   const std::function<void(int done, int total)> &progress = {},
                   const QStringList &crosses = defaultCrosses());

} // namespace stats
