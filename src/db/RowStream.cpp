#include "db/RowStream.h"

namespace db {

RowStream::RowStream(Connection &connection, const QString &sql, const Params &params)
    : m_statement(connection.prepare(sql))
{
    m_statement.bindAll(params);
    m_columns = m_statement.columnNames();
    m_atEnd = !m_statement.step();
}

qsizetype RowStream::read(RowSet &rows, qsizetype maxRows)
{
    qsizetype n = 0;
    while (n < maxRows && !m_atEnd) {
        m_statement.appendRowTo(rows);
        ++n;
        m_atEnd = true; // stays so when the step throws: a failed stream reads no further
        m_atEnd = !m_statement.step();
    }
    if (m_atEnd)
        m_statement.reset(); // ends the read at once, not only when the stream goes
    return n;
}

} // namespace db
