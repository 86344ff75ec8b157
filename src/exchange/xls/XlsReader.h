#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace xls {

struct Sheet {
    QString name;
    QStringList header;              // row 1 texts
    std::vector<QStringList> rows;   // rows 2.., each padded to header.size()
    // Index by header name (exact match after trimming both), -1 if none.
    int column(const QString &name) const;
};

struct ReadResult {
    bool ok = false;
    QString error;   // for the user, in Chinese
    std::vector<Sheet> sheets;
    const Sheet *sheet(const QString &name) const;
};

// Reads every worksheet of an Excel 97-2003 (BIFF8) workbook as texts.
// progress(done, total) counts bytes of the workbook stream.
ReadResult readWorkbook(const QString &path,
                        const std::function<void(qint64 done, qint64 total)> &progress = {});

// The same on a file image in memory (for tests and fuzzing).
ReadResult readWorkbookData(const QByteArray &fileImage);
// The records alone: the content of a "Workbook" stream (for fuzzing).
ReadResult readWorkbookStream(const QByteArray &stream);

} // namespace xls
