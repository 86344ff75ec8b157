#pragma once

#include "XlsWriter.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QString>
#include <QStringList>

#include <vector>

namespace xlstest {

// Rows made on demand, so that limit tests hold no rows in memory.
class GeneratedRows : public xls::RowSource {
public:
    GeneratedRows(int columns, qint64 rows, QString prefix = QStringLiteral("值"))
        : m_columns(columns), m_rows(rows), m_prefix(std::move(prefix))
    {}
    QStringList columns() const override;
    void rewind() override { m_pos = 0; }
    bool next(QStringList &row) override;
    qint64 sizeHint() const override { return m_rows; }
    QString value(qint64 row, int col) const;

private:
    int m_columns;
    qint64 m_rows;
    QString m_prefix;
    qint64 m_pos = 0;
};

// A BIFF8 record: type, length, data.
QByteArray record(quint16 type, const QByteArray &data);
QByteArray u16(quint16 v);
QByteArray u32(quint32 v);
QByteArray f64(double v);
// A BIFF8 unicode string: 16-bit count, option byte, characters (16-bit if `wide`).
QByteArray biffString(const QString &s, bool wide, bool shortCount = false);

// A workbook stream assembled from globals records and sheets' records, with
// BOUNDSHEETs pointing at the sheets' BOFs. Each sheet's records go between
// its BOF and EOF.
struct CraftedSheet {
    QString name;
    QByteArray records;
    quint8 type = 0; // BOUNDSHEET sheet type: 0 worksheet, 2 chart
};
QByteArray craftStream(const QByteArray &globalsRecords, const std::vector<CraftedSheet> &sheets);
QByteArray bof(quint16 type);

// A compound file holding one stream.
QByteArray compoundFile(const QByteArray &stream, const char *streamName = "Workbook");
// The "Workbook" stream of a compound file, empty if none.
QByteArray workbookStream(const QString &path);

// Runs /usr/bin/python3 with a script from the test scripts folder; empty document on failure
// (the reason goes to `error`).
QByteArray runPython(const QString &script, const QStringList &args, QString *error);

} // namespace xlstest
