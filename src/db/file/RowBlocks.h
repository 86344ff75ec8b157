#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <optional>
#include <vector>

namespace db {
class Connection;
}

// Rows read and written raw for the undo record of an import: each value keeps its storage class and
// its bytes both ways, so that the rows put back are the rows that were there.  A block is a format byte
// and the column count, then per row its number and per value its storage class and bytes (numbers
// little-endian, texts and blobs with their length).  The local file's engine only.
namespace db::rows {

struct Block {
    QByteArray data; // uncompressed
    qint64 rows = 0;
};

// The rows `select` yields (the row number first, then `columnCount` values), its parameters $1… bound
// to `bound`.  With `only` (ascending row numbers, all of them yielded, in that order, among others)
// just those rows are kept.  `read` counts the rows kept, and `kept` hears of them, every thousand or so.
Block read(Connection &connection, const QString &select, int columnCount, const std::vector<qint64> &bound = {},
           const std::vector<qint64> *only = nullptr, std::atomic<qint64> *read = nullptr,
           const std::function<void(qint64 rows)> &kept = {});
// The rows of `ids` (ascending), each looked up by its number with `select` (its one parameter, $1).
Block readById(Connection &connection, const QString &select, int columnCount, const std::vector<qint64> &ids,
               std::atomic<qint64> &read);
// Runs `insert` (the row number and the values as parameters $1…) for each row of a compressed block.
void write(Connection &connection, const QByteArray &compressed, const QString &insert, int columnCount);

// Runs `insert` with $1 the table's name, $2 the rows and $3 the block's bytes.
void storeBlock(Connection &connection, const QString &insert, const QString &table, qint64 rows,
                const QByteArray &data);
// The bytes of the first column of the first row `select` yields with $1 bound to `key`; none without a row.
std::optional<QByteArray> storedBlock(Connection &connection, const QString &select, const QString &key);

} // namespace db::rows
