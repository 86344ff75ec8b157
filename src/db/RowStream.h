#pragma once

#include "db/Connection.h"
#include "db/RowSet.h"

#include <QStringList>

namespace db {

// One select read piece by piece: each read() appends up to a given number of rows to a row set, so
// that a large result can be shown before all of it has been read.  The statement stays open (a
// read of the database in progress) until the last row has been read or the stream is destroyed.
class RowStream {
public:
    // Prepares and binds, then steps to the first row; throws Error as Connection::query does.
    RowStream(Connection &connection, const QString &sql, const Params &params = {});

    const QStringList &columns() const { return m_columns; }
    bool atEnd() const { return m_atEnd; }

    // Appends whole rows only, at most maxRows; returns how many.  Throws Error when the engine fails
    // in the middle of the result; the stream is then at its end.
    qsizetype read(RowSet &rows, qsizetype maxRows);

private:
    Statement m_statement;
    QStringList m_columns;
    // Stepped one row ahead, so that the end is known as soon as the last row has been read.
    bool m_atEnd = false;
};

} // namespace db
