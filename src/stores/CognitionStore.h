#pragma once

#include "stores/Fields.h"

#include "db/RowSet.h"

#include <QString>

namespace db {
class Connection;
}

namespace stores {

// The table of one cognition questionnaire kind: each questionnaire a row keyed by its GUID, listed by
// unit and fill date.  Every function throws db::Error when the engine fails; a change that throws has
// left the table as it was.
class CognitionStore {
public:
    virtual ~CognitionStore() = default;

    const QString &table() const { return m_table; }

    // 单位名称, 填写日期, GUID of every questionnaire, by unit and then by fill date.
    db::RowSet listing();
    // Every column of the questionnaire with that key; no rows when it is gone.
    db::RowSet open(const QString &key);
    // Stores a questionnaire (the fill date and every answer column); `replacedKey`, when not empty, is
    // the stored one it replaces, removed only together with the new row coming in.
    void save(const QString &replacedKey, const Fields &fields);

protected:
    CognitionStore(db::Connection &connection, QString table);
    db::Connection &connection() { return m_connection; }

private:
    db::Connection &m_connection;
    QString m_table;
};

// 认知信息调查表-科研管理者 (tdc_kyglz): one questionnaire per unit, so a unit name already stored is
// worth a warning, and a questionnaire can be deleted.
class ResearchManagerStore : public CognitionStore {
public:
    explicit ResearchManagerStore(db::Connection &connection);

    // Whether another questionnaire (any but `exceptKey`, when given) has that unit name.
    bool unitNameTaken(const QString &name, const QString &exceptKey = {});
    // Deletes the questionnaire, with its row in the audit trail.
    void remove(const QString &key);
};

// 认知信息调查表-非利益相关者 (tdc_flyxgz): any number per unit.
class NonStakeholderStore : public CognitionStore {
public:
    explicit NonStakeholderStore(db::Connection &connection);
};

} // namespace stores
