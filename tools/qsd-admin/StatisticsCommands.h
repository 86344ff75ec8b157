#pragma once

#include <QStringList>

namespace db {
struct Settings;
}
namespace stats {
struct Filter;
}

// qsd-admin stats and report: the statistics window's tables and the study report from the terminal.
namespace admin {

// Whether the command line asks for the report, which draws text and so needs Qt Gui.
bool wantsReport(const QStringList &arguments);

int statsCommand(QStringList args, const db::Settings &settings);
int reportCommand(QStringList args, const db::Settings &settings);

// Takes "--year 2011" and its siblings (FILTERS) out of args; false with a message for an option without
// a value.
bool takeFilter(QStringList &args, stats::Filter &filter, QString &problem);

// The usage lines of the two commands.
QString statisticsUsage();

} // namespace admin
