#pragma once

#include "db/Connection.h"

#include <QString>

namespace stats {

// What the analyst narrows the study to.  An empty field does not filter.  Each field is read as the
// tables read the stored answers (catalogue::answer): blanks around a stored text are dropped, a
// choice is one of its question's items, the year is that of a real date.
struct Filter {
    QString year;            // year of filling, four digits (填写日期)
    QString unit;            // 单位名称
    QString unitNature;      // 单位性质, an item; "其它" also takes "其它(…)"
    QString unitLevel;       // 单位级别, an item
    QString projectCategory; // 项目类别, an item: only the performance questionnaire has it

    bool isEmpty() const;
    // "填写年份：2011；单位级别：三级", or "全部问卷" when nothing filters.
    QString describe() const;
    bool operator==(const Filter &) const = default;
};

// The filter as a condition on one survey table, every value bound.  A field whose column the table
// lacks (the project category of the cognition questionnaires) is passed over.
struct Condition {
    QString sql; // "" or " where …"
    db::Params params;
    // What the statement cannot tell: whether a stored filling date the statement let through (its
    // text begins with the year) is a real date.  Where `dateColumn` is set, a reader reads it with the
    // rows and keeps those whose text passes().
    QString dateColumn;
    int year = 0;
    bool passes(QByteArrayView storedDate) const;
};
Condition condition(const Filter &filter, const QString &table);
// Whether the filter narrows this table at all, or asks for a column it lacks.
bool appliesTo(const Filter &filter, const QString &table);
// What a filter's field takes where it is an item of its question (单位性质, 单位级别, 项目类别); an
// empty list where the field takes any text.
QStringList filterItems(const QString &column);

// The year a stored filling date reads as (catalogue::answer); 0 where it is no real date.
int fillingYear(QByteArrayView stored);

} // namespace stats
