/*
 * Runs a search and serves its rows to views as a table that grows while the rest is still being
 * read. The first batch is read at once and shown by a model reset; later ones are read by a timer
 * or at a view's request, both through the same batch reader. Rows held and rows announced are
 * counted apart, and views are answered from the announced count. The open stream doubles as the
 * state: while it exists rows remain, and without it the result is complete or failed.
 */
#include "queries/ResultModel.h"

#include "db/RowStream.h"

#include <QScopedValueRollback>
#include <QTimerEvent>

namespace queries {

ResultModel::ResultModel(QStringList titles, QObject *parent, Batches batches)
    : QAbstractTableModel(parent), m_titles(std::move(titles)), m_batches(batches), m_rows(m_titles)
{}

ResultModel::~ResultModel() = default;

void ResultModel::start(db::Connection &connection, const stores::search::Statement &search)
{
    m_fill.stop();
    m_stream.reset();
    db::RowSet rows(m_titles);
    // Stream and rows are built in locals, so the views keep reading the old rows until the reset
    // below swaps everything at once.
    std::unique_ptr<db::RowStream> stream;
    m_failed = false;
    try {
        stream = std::make_unique<db::RowStream>(connection, search.sql, search.params);
        rows = db::RowSet(stream->columns());
        stream->read(rows, m_batches.first);
        if (stream->atEnd())
            stream.reset();
    } catch (...) {
        // The window shows no message for a failed search, only an empty grid.
        stream.reset();
        rows = db::RowSet(m_titles);
        m_failed = true;
    }
    beginResetModel();
    m_rows = std::move(rows);
    m_shown = m_rows.rowCount();
    m_stream = std::move(stream);
    endResetModel();
    emit rowsKnown(m_shown, !m_stream);
    m_sinceShown.start();
    // A zero interval fires whenever the event loop has no other events waiting, so reading goes
    // on between the user's actions.
    if (m_stream)
        m_fill.start(0, this);
}

void ResultModel::abandon()
{
    if (m_stream)
        showEmpty();
}

void ResultModel::showEmpty()
{
    m_fill.stop();
    m_stream.reset();
    beginResetModel();
    m_rows = db::RowSet(m_titles);
    m_shown = 0;
    endResetModel();
    emit rowsKnown(0, true);
}

void ResultModel::readBatch(bool showNow)
{
    // A view may ask for more while it hears of the rows of this very batch.
    if (!m_stream || m_reading)
        return;
    // The failure is only noted here and handled after the inner block, so m_reading is false
    // again before showEmpty() sends its signals.
    bool failed = false;
    {
        const QScopedValueRollback<bool> reading(m_reading, true);
        try {
            m_stream->read(m_rows, m_batches.next);
        } catch (...) {
            // Nothing may leave through the event loop; a later failure is a failed search too.
            failed = true;
        }
        if (!failed) {
            if (m_stream->atEnd()) {
                m_fill.stop();
                m_stream.reset();
            }
            const qsizetype read = m_rows.rowCount();
            // With 256 rows shown and 1256 held, rows 256 to 1255 are announced. A background
            // batch that comes too early stays held and goes out with a later one.
            if (read > m_shown && (showNow || !m_stream || m_sinceShown.elapsed() >= m_batches.showEveryMs)) {
                beginInsertRows({}, int(m_shown), int(read - 1));
                m_shown = read;
                endInsertRows();
                m_sinceShown.start();
                emit rowsKnown(m_shown, !m_stream);
            } else if (!m_stream) {
                // The last read brought no new rows, yet listeners must still learn that the count
                // is final.
                emit rowsKnown(m_shown, true);
            }
        }
    }
    if (failed) {
        m_failed = true;
        showEmpty();
    }
}

void ResultModel::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_fill.timerId())
        readBatch(false);
    else
        QAbstractTableModel::timerEvent(event);
}

bool ResultModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && m_stream;
}

void ResultModel::fetchMore(const QModelIndex &parent)
{
    if (!parent.isValid())
        readBatch(true); // a grid is at its end: its user waits for the rows
}

int ResultModel::rowCount(const QModelIndex &parent) const
{
    // The announced count, not the held one: a view must not see rows before beginInsertRows() has
    // told of them.
    return parent.isValid() ? 0 : int(m_shown);
}

int ResultModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows.columnCount();
}

QVariant ResultModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_shown || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    return m_rows.value(index.row(), index.column());
}

QVariant ResultModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    if (orientation == Qt::Horizontal) {
        if (section < 0 || section >= m_rows.columnCount())
            return {};
        const QString &name = m_rows.columns()[section];
        const auto shown = m_shownTitles.constFind(name);
        if (shown == m_shownTitles.cend())
            return role == Qt::DisplayRole ? QVariant(name) : QVariant();
        return role == Qt::DisplayRole ? shown->first : shown->second;
    }
    return role == Qt::DisplayRole ? QVariant(section + 1) : QVariant();
}

void ResultModel::setShownTitle(const QString &column, const QString &title, const QString &toolTip)
{
    // Kept by column name, so a title may be set before a search delivers that column and outlasts
    // later searches.
    m_shownTitles.insert(column, {title, toolTip});
    if (m_rows.columnCount() > 0)
        emit headerDataChanged(Qt::Horizontal, 0, m_rows.columnCount() - 1);
}

} // namespace queries
