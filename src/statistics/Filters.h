#pragma once

#include "db/Connection.h"

#include <QString>

namespace stats {

// What the analyst narrows the study to.  An empty field does not filter.
struct Filter {
    QString year;            // year of filling, four digits (填写日期)
    QString unit;            // 单位名称, exactly
    QString unitNature;      // 单位性质; "其它" also takes "其它(…)"
    QString unitLevel;       // 单位级别
    QString projectCategory; // 项目类别: only the performance questionnaire has it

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
};
Condition condition(const Filter &filter, const QString &table);
// Whether the filter narrows this table at all, or asks for a column it lacks.
bool appliesTo(const Filter &filter, const QString &table);

} // namespace stats
