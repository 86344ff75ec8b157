/*
 * Checks the target, records the export with each form's title and count, and only then writes the
 * report.
 */
#include "ReportTrail.h"

#include "db/Connection.h"
#include "maintenance/AuditTrail.h"
#include "platform/Os.h"

namespace report {

Written writeRecordedReport(db::Connection &connection, const QString &path, const stats::Study &study,
                            const Progress &progress)
{
    // Checked before recording, so a refused path leaves no row.
    if (const QString problem = platform::writeTargetProblem(path); !problem.isEmpty())
        return {problem};
    QStringList counts;
    for (const stats::FormResults &f : study.forms)
        counts << u"%1 %2 份"_qs.arg(f.title).arg(f.questionnaires);
    try {
        maintenance::audit::recordAlone(
            connection,
            {maintenance::audit::exported(), {}, {}, {}, u"统计报告 %1：%2"_qs.arg(path, counts.join(u"，"_qs))});
    } catch (const db::Error &e) {
        return {u"操作日志无法写入，未生成统计报告：%1"_qs.arg(e.message())};
    }
    // The row stays even if writing fails or is cancelled from here on.
    return writeReport(path, study, progress);
}

} // namespace report
