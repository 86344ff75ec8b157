// import: merging exchange workbooks, each as its own all-or-nothing import.
#include "Command.h"

#include "checks/DataChecks.h"
#include "db/Connection.h"
#include "db/Settings.h"
#include "exchange/Exchange.h"
#include "maintenance/Backup.h"
#include "platform/Os.h"

#include <QFile>
#include <QFileInfo>

#include <array>
#include <functional>
#include <future>

namespace admin {

namespace {

// One workbook as its own all-or-nothing merge; the line to print.
struct ImportOutcome {
    bool imported = false;
    QString line;              // what is printed after the file's name
    checks::Findings findings; // the workbook's values a form would have refused
    QString leftEmpty;         // the columns a workbook of an earlier layout lacks
};

ImportOutcome notImported(const QString &why)
{
    return {false, why, {}, {}};
}

ImportOutcome importOne(db::Connection &connection, const db::Settings &settings, const QString &file, bool overwrite)
{
    try {
        if (!exchange::emptyStaging(connection))
            return notImported(u"失败：清空临时表信息失败"_qs);
        // The check runs on the workbook's rows as they are staged, beside the staging, the search for
        // duplicates, the backup and the merge.
        std::future<checks::Findings> checked;
        checks::LeftOut leftOut; // columns of later layouts: reported once, not row by row
        const exchange::StagedWorkbook staged = exchange::stageWorkbook(
            connection, file, {}, {},
            [&](std::function<exchange::StagedRows()> rows) {
                const checks::CheckRows check = checks::readStaged(
                    connection,
                    [rows = std::move(rows)] {
                        exchange::StagedRows made = rows();
                        return std::array<db::RowSet, 3>{std::move(made.kyglz), std::move(made.ktcc),
                                                         std::move(made.xmfzr)};
                    },
                    0, leftOut);
                checked = std::async(std::launch::async, [check] { return check.check(); });
            },
            [&](const exchange::StagedWorkbook &layout) { leftOut = layout.leftOut(); });
        // --overwrite answers every question before it is asked, so when another copy changes the
        // stored rows they are about before the merge, they are simply found and answered again.
        const int attempts = 3;
        QString saved;
        for (int attempt = 1; attempt <= attempts; ++attempt) {
            exchange::Duplicates duplicates = exchange::findDuplicates(connection);
            if (duplicates.any() && !overwrite)
                return notImported(u"未导入：库中已有同名的单位或项目，未选择覆盖"_qs);
            if (saved.isEmpty())
                exchange::carryAcross(connection, duplicates, [&] {
                    saved = maintenance::automaticBackup(connection, settings.backupFolder, settings.backupKeep);
                });
            exchange::MergeCounts n;
            try {
                n = exchange::merge(connection, duplicates);
            } catch (const exchange::DuplicatesChanged &) {
                print(stderr, u"qsd-admin: %1: 导入期间，库中同名的信息已被另一份程序修改，重新检查"_qs.arg(file));
                continue;
            }
            return {true,
                    u"已导入：科研管理者新增 %1、覆盖 %2；项目承担人新增 %3、覆盖 %4；课题产出新增 %5、覆盖 %6"_qs
                            .arg(n.kyglzAdded)
                            .arg(n.kyglzReplaced)
                            .arg(n.xmfzrAdded)
                            .arg(n.xmfzrReplaced)
                            .arg(n.ktccAdded)
                            .arg(n.ktccReplaced)
                        + (saved.isEmpty() ? QString() : u"；导入前已备份到 "_qs + saved),
                    checked.get(), exchange::missingColumnsNote(staged)};
        }
        return notImported(u"失败：导入期间，库中同名的信息一再被另一份程序修改，未导入，请稍后再试"_qs);
    } catch (const exchange::WorkbookError &e) {
        return notImported(u"失败：批量导入EXCEL失败! "_qs + QString::fromUtf8(e.what()));
    } catch (const db::Error &e) {
        return notImported(u"失败：批量导入EXCEL失败! "_qs + e.message());
    }
}

class ImportCommand : public Command {
public:
    QString name() const override { return u"import"_qs; }
    QString usage() const override
    {
        return u"  import FILE.xls|FILE.xlsx... --overwrite yes|no [--checks FILE.csv]\n"
               "                                merge workbooks, each as its own all-or-nothing import;\n"
               "                                with no, a workbook that would replace stored rows is left out\n"_qs;
    }

    std::optional<int> takeArguments(QStringList args) override
    {
        const qsizetype at = args.indexOf(u"--overwrite"_qs);
        if (at < 0 || at + 1 >= args.size() || (args[at + 1] != u"yes" && args[at + 1] != u"no"))
            return admin::usage();
        m_overwrite = args[at + 1] == u"yes";
        args.remove(at, 2);
        if (const qsizetype c = args.indexOf(u"--checks"_qs); c >= 0) {
            if (c + 1 >= args.size())
                return admin::usage();
            m_checksFile = args[c + 1];
            args.remove(c, 2);
            if (const QString problem = platform::writeTargetProblem(m_checksFile); !problem.isEmpty())
                return fail(problem);
        }
        if (args.isEmpty())
            return admin::usage();
        m_workbooks = std::move(args);
        return {};
    }

    int run(db::Connection &connection, const db::Settings &settings) override
    {
        int failures = 0;
        QByteArray listed = checks::csvStart();
        for (const QString &file : m_workbooks) {
            ImportOutcome outcome = importOne(connection, settings, file, m_overwrite);
            if (!outcome.imported)
                ++failures;
            printOutcome(file, outcome);
            if (!m_checksFile.isEmpty())
                checks::appendCsvLines(listed, outcome.findings,
                                       m_workbooks.size() > 1 ? QFileInfo(file).fileName() + u':' : QString());
        }
        if (!m_checksFile.isEmpty()) {
            QFile out(m_checksFile);
            if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(listed) < 0 || !out.flush())
                return fail(u"无法写入 %1：%2"_qs.arg(m_checksFile, out.errorString()));
        }
        return failures ? 1 : 0;
    }

private:
    void printOutcome(const QString &file, const ImportOutcome &outcome) const
    {
        print(stdout, file + u": "_qs + outcome.line);
        if (!outcome.leftEmpty.isEmpty())
            print(stdout, file + u": "_qs + outcome.leftEmpty);
        if (outcome.findings.empty())
            return;
        // A workbook typed in another program may break the rules in every row: the first lines show
        // what is wrong, the CSV holds the whole list.
        constexpr size_t kShown = 20;
        // Stored as they stand, as the import stores everything; listed so that they can be corrected.
        print(stdout, u"%1: 工作簿中有 %2 处答案不符合问卷规则（已照原样导入，请核对）："_qs.arg(file).arg(
                          outcome.findings.size()));
        for (size_t i = 0; i < outcome.findings.size() && i < kShown; ++i)
            print(stdout, u"  "_qs + checks::toLine(outcome.findings.at(i)).join(u'\t'));
        if (outcome.findings.size() > kShown)
            print(stdout, u"  ……另有 %1 处%2"_qs.arg(outcome.findings.size() - kShown)
                              .arg(m_checksFile.isEmpty() ? u"（全部列表：--checks FILE.csv）"_qs
                                                          : u"，全部列在 "_qs + m_checksFile));
    }

    bool m_overwrite = false;
    QString m_checksFile;
    QStringList m_workbooks;
};

} // namespace

std::unique_ptr<Command> importCommand()
{
    return std::make_unique<ImportCommand>();
}

} // namespace admin
