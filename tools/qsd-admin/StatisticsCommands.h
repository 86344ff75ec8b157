#pragma once

#include <QStringList>

namespace db {
struct Settings;
}
namespace stats {
struct Filter;
}

// stats and report: the statistics window's tables and the study report from the terminal; their
// filters are check's too.
namespace admin {

// Takes "--year 2011" and its siblings (FILTERS) out of args; false with a message for an option without
// a value.
bool takeFilter(QStringList &args, stats::Filter &filter, QString &problem);

} // namespace admin
