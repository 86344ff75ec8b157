#pragma once

#include "db/RowSet.h"
#include "queries/QueryGrid.h"

#include <QAbstractTableModel>
#include <QBasicTimer>
#include <QElapsedTimer>
#include <QHash>

#include <memory>

namespace db {
class Connection;
class RowStream;
} // namespace db

namespace queries {

struct Batches {
    int first = 256;       // read before start() returns: a grid's worth and then some
    int next = 1000;       // each later read, a few milliseconds even for the widest search
    int showEveryMs = 100; // the grids hear of rows read in the background at most this often
};

// The rows of a query window's search for its grids.  start() shows the first batch at once; the rest
// is read in batches from the event loop, and sooner when a grid scrolls to the end, and appended.
// Rows read in the background are shown together every so often, as each showing repaints the grids.
// A failure, in the first batch or a later one, leaves the grids empty with their titles.
class ResultModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit ResultModel(QStringList titles, QObject *parent = nullptr, Batches batches = {});
    ~ResultModel() override;

    // Ends the read of a previous search first: one statement at a time on the connection.
    void start(db::Connection &connection, const stores::search::Statement &search);
    // Ends a read still in progress, dropping its rows: a part of a result would pass for all of it.
    void abandon();

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // What the grids show as a column's title (and its tool tip) in place of the statement's name for it.
    void setShownTitle(const QString &column, const QString &title, const QString &toolTip);
    // Whether every row of the result has been read (or the search failed).
    bool complete() const { return !m_stream; }
    bool failed() const { return m_failed; }

    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

signals:
    // After every change of the rows the grids know of: how many, and whether that is all of them.
    void rowsKnown(qsizetype rows, bool complete);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    void readBatch(bool showNow);
    void showEmpty();

    QStringList m_titles;
    Batches m_batches;
    db::RowSet m_rows;
    qsizetype m_shown = 0;                   // the rows the views know of; a batch is appended before they are told
    std::unique_ptr<db::RowStream> m_stream; // while rows remain to be read
    QBasicTimer m_fill;
    QElapsedTimer m_sinceShown;
    bool m_reading = false;
    bool m_failed = false;
    QHash<QString, std::pair<QString, QString>> m_shownTitles;
};

} // namespace queries
