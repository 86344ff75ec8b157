#pragma once

#include "stores/Fields.h"

#include "db/RowSet.h"

#include <QString>

namespace db {
class Connection;
}

namespace stores {

// What the performance window hands over to be saved.
struct PerformanceSave {
    // The stored questionnaire this one replaces; empty: it is stored beside the others.
    QString replacedKey;
    // The window held a stored questionnaire: the project's stored outputs give way to the working copy's.
    bool rewritesOutputs = false;
    QString projectName; // trimmed, as the outputs are stored under it
    QString entryDay;    // yyyy-MM-dd, the outputs' txsj
    Fields fields;       // every column of tdc_xmfzr, in table order
    // The connection's opening whose working copy the outputs were typed into (0: not checked).  A
    // connection opened again (a server that dropped it) has an empty working copy: such a save would
    // store the project without its outputs, so it is refused.
    quint64 workingCopyOpening = 0;
};

// 项目绩效调查表-项目承担人: tdc_xmfzr, one questionnaire per project, and its outputs in tdc_ktcc, matched
// by the trimmed project name (xmmc).  While a questionnaire is open its outputs are edited in the
// connection's working copy (OutputWorkingCopy).  Every function throws db::Error when the engine fails;
// a change that throws has left the tables as they were.
class PerformanceStore {
public:
    explicit PerformanceStore(db::Connection &connection) : m_connection(connection) {}

    // 单位名称, 姓名, 项目编号, GUID of every questionnaire, by unit, leader and fill date.
    db::RowSet listing();
    // Every column of the questionnaire with that key, its outputs copied into the working copy in place
    // of what it held; no rows (and the working copy untouched) when it is gone.  When the copy fails the
    // working copy is as it was.
    db::RowSet reopen(const QString &key);

    // Whether another questionnaire (any but `exceptKey`, when given) has that project name.
    bool projectNameTaken(const QString &name, const QString &exceptKey = {});
    bool projectNumberTaken(const QString &number);

    // Stores the questionnaire and the working copy's outputs under its project name, in one
    // transaction: outputs that cannot all be stored fail the whole save.  Returns the new key.
    QString save(const PerformanceSave &save);
    // Deletes the questionnaire and its outputs, with its row in the audit trail.
    void remove(const QString &key);

private:
    bool serverSaves();

    db::Connection &m_connection;
    quint64 m_checkedOpening = 0;
    bool m_serverSaves = false;
};

} // namespace stores
