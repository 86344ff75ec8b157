#pragma once

#include "db/Connection.h"

#include <QStringList>

#include <optional>

namespace db {

// Rows appended to a table in bulk.  On the local file each row is its own run of one prepared statement
// (the engine is in the process: nothing to gain); on a server many rows go in one statement, so that a
// bulk fill costs a round trip for hundreds of rows rather than one a row.  Values are bound, never spliced.
class BatchInsert {
public:
    BatchInsert(Connection &connection, const QString &table, const QStringList &columns);
    BatchInsert(const BatchInsert &) = delete;
    BatchInsert &operator=(const BatchInsert &) = delete;

    // The cells of the next row, in the columns' order; then next() ends the row.
    void bind(int column, const QVariant &value);   // 0-based; a null QVariant binds NULL
    void bindText(int column, const QString &text); // kept as it is (shared), converted when sent
    void next();
    // Sends what is still held; the caller calls it before the rows are read (the destructor does not).
    void flush();

private:
    Statement &statementFor(int rows);

    Connection &m_connection;
    QString m_table;
    QStringList m_columns;
    int m_batch = 1; // rows a statement
    int m_held = 0;  // rows bound to the full statement so far
    std::optional<Statement> m_full;
    std::optional<Statement> m_rest;
    int m_restRows = 0;
    std::vector<QVariant> m_values; // the held rows' cells, for a last statement of fewer rows
    std::vector<char> m_isText;     // a row a statement: the cells of the row bound so far
    std::vector<QString> m_texts;
};

} // namespace db
