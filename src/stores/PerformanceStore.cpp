#include "stores/PerformanceStore.h"

#include "db/Connection.h"
#include "db/Schema.h"
#include "db/Sql.h"
#include "db/Transaction.h"
#include "maintenance/AuditTrail.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace stores {

db::RowSet PerformanceStore::listing()
{
    return m_connection.query(
        QStringLiteral(R"(select 单位名称,姓名,项目编号,"GUID" from tdc_xmfzr order by 单位名称,姓名,填写日期)"));
}

db::RowSet PerformanceStore::reopen(const QString &key)
{
    const db::RowSet rows =
        m_connection.query(u"select "_qs + db::schema::everyColumn(m_connection, u"tdc_xmfzr")
                               + uR"( from tdc_xmfzr where "GUID" = $1 order by 单位名称, 姓名, 填写日期)"_qs,
                           {key});
    if (rows.isEmpty())
        return rows;
    // Output rows belong to it by the trimmed project name (an import keeps the blanks typed elsewhere).
    const QString projectName = rows.value(0, u"项目名称").trimmed();
    // The working copy is this connection's own: filling it takes no write lock on the file, so another
    // copy's long import does not keep the questionnaire from opening.
    db::Transaction tx(m_connection, db::Transaction::Mode::Read);
    m_connection.exec(QStringLiteral(" delete from tdc_ktcc_temp "));
    const QString columns = db::sql::columnList(db::schema::columns(u"tdc_ktcc"));
    m_connection.exec(u"insert into tdc_ktcc_temp ("_qs + columns + u") select "_qs + columns
                          + u" from tdc_ktcc where "_qs + db::sql::trimmedIs(u"xmmc"_qs)
                          + db::schema::inStoredOrder(m_connection),
                      db::sql::trimmedIsParams(projectName));
    tx.commit();
    return rows;
}

bool PerformanceStore::projectNameTaken(const QString &name, const QString &exceptKey)
{
    // By the trimmed name, as the outputs go with it: "课题甲 " and "课题甲" would share them.
    const QString sql = uR"(select "GUID" from tdc_xmfzr where )"_qs + db::sql::trimmedIs(u"项目名称"_qs);
    db::Params params = db::sql::trimmedIsParams(name.trimmed());
    if (exceptKey.isEmpty())
        return !m_connection.query(sql, params).isEmpty();
    params << exceptKey;
    return !m_connection.query(sql + u" and \"GUID\" <> $4"_qs, params).isEmpty();
}

bool PerformanceStore::projectNumberTaken(const QString &number)
{
    return !m_connection.query(uR"(select "GUID" from tdc_xmfzr where 项目编号 = $1)"_qs, {number}).isEmpty();
}

bool PerformanceStore::serverSaves()
{
    // Once an opening: a server set up before it had the function saves statement by statement.
    const auto hasItsOwnSave = [this] {
        if (m_checkedOpening != m_connection.opening()) {
            m_serverSaves = m_connection.serverHasFunction(
                u"qsd_save_xmfzr(text, jsonb, text, text, boolean, text, text, text)"_qs);
            m_checkedOpening = m_connection.opening();
        }
        return m_serverSaves;
    };
    return m_connection.byAuthority([] { return false; }, hasItsOwnSave);
}

QString PerformanceStore::save(const PerformanceSave &save)
{
    const bool replace = !save.replacedKey.isEmpty();
    if (serverSaves()) {
        // The statements below in one round trip under the write lock, run by the server in their order.
        QJsonObject row;
        for (const auto &[column, value] : save.fields)
            row.insert(column, value);
        const maintenance::audit::SaveWords words = maintenance::audit::saveWords(save.replacedKey);
        db::Transaction tx(m_connection);
        if (save.workingCopyOpening != 0 && save.workingCopyOpening != m_connection.opening())
            throw db::Error(u"与数据库的连接中断过，正在填写的课题产出已随之丢失，未保存。"
                            "请重新打开这份调查表，补上课题产出后再保存。"_qs);
        const db::RowSet key =
            m_connection.query(u"select qsd_save_xmfzr($1, $2::jsonb, $3, $4, $5, $6, $7, $8)"_qs,
                               {save.replacedKey, QString::fromUtf8(QJsonDocument(row).toJson(QJsonDocument::Compact)),
                                save.projectName, save.entryDay, save.rewritesOutputs ? u"true"_qs : u"false"_qs,
                                words.action, words.detail, words.computer});
        if (key.value(0, 0).isEmpty())
            throw db::Error(u"no key for the saved questionnaire"_qs);
        tx.commit();
        return key.value(0, 0);
    }
    // The old row goes only together with the new one coming in.
    db::Transaction tx(m_connection);
    if (save.workingCopyOpening != 0 && save.workingCopyOpening != m_connection.opening())
        throw db::Error(u"与数据库的连接中断过，正在填写的课题产出已随之丢失，未保存。"
                        "请重新打开这份调查表，补上课题产出后再保存。"_qs);
    QString oldName;
    if (replace) {
        const db::RowSet old =
            m_connection.query(uR"(select 项目名称 from tdc_xmfzr where "GUID" = $1)"_qs, {save.replacedKey});
        if (!old.isEmpty())
            oldName = old.value(0, 0).trimmed();
        m_connection.exec(uR"(delete from tdc_xmfzr where "GUID" = $1)"_qs, {save.replacedKey});
    }
    // Without its new key the window would later replace nothing and store the questionnaire twice; the
    // key is found by the row just inserted (on a server, returned by the insert: one round trip).
    const QString insert = db::sql::insertStatement(u"tdc_xmfzr"_qs, columnsOf(save.fields));
    const db::RowSet key =
        m_connection.insertReturning(insert, valuesOf(save.fields), u"tdc_xmfzr"_qs, uR"("GUID", 项目名称)"_qs);
    if (key.isEmpty())
        throw db::Error(u"no key for the saved questionnaire"_qs);
    maintenance::audit::questionnaireSaved(m_connection, u"tdc_xmfzr"_qs, save.replacedKey, key.value(0, 0),
                                           key.value(0, 1));
    const QString newKey = key.value(0, 0);

    // The outputs: the stored ones of this project give way to the working copy.
    if (save.rewritesOutputs) {
        // A renamed project takes its outputs along: none stay behind under the old name.
        QStringList names{save.projectName};
        if (!oldName.isEmpty() && oldName != save.projectName)
            names << oldName;
        for (const QString &name : names)
            m_connection.exec(u"delete from tdc_ktcc where "_qs + db::sql::trimmedIs(u"xmmc"_qs),
                              db::sql::trimmedIsParams(name.trimmed()));
    }
    m_connection.exec(u"insert into tdc_ktcc (xmmc, txsj, name, name1, xh, l_date, l_num, l_num1, l_num2, "
                      "l_sfzr, dm) select $1, $2, name, name1, xh, l_date, l_num, l_num1, l_num2, l_sfzr, dm "
                      "from tdc_ktcc_temp group by name, name1, xh, l_num, l_num1, l_num2, l_date, l_sfzr, dm"_qs,
                      {save.projectName, save.entryDay});
    tx.commit();
    return newKey;
}

void PerformanceStore::remove(const QString &key)
{
    db::Transaction tx(m_connection);
    const std::optional<QString> stored = maintenance::audit::questionnaireDeleting(m_connection, u"tdc_xmfzr"_qs, key);
    m_connection.exec(uR"(delete from tdc_xmfzr where "GUID" = $1)"_qs, {key});
    if (stored)
        m_connection.exec(u"delete from tdc_ktcc where "_qs + db::sql::trimmedIs(u"xmmc"_qs),
                          db::sql::trimmedIsParams(stored->trimmed()));
    tx.commit();
}

} // namespace stores
