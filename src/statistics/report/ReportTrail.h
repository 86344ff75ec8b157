#pragma once

#include "ReportWriter.h"

namespace db {
class Connection;
}

namespace report {

// writeReport() after its row in the trail of `connection`, the database the study was read from: the
// row comes first, so that no report leaves the database unrecorded (a report refused for its target
// or an unwritable trail writes nothing).
Written writeRecordedReport(db::Connection &connection, const QString &path, const stats::Study &study,
                            const Progress &progress = {});

} // namespace report
