// export: an exchange workbook, or the analysis files.
#include "Command.h"

#include "analysis/AnalysisExport.h"
#include "db/Connection.h"
#include "exchange/Exchange.h"

namespace admin {

namespace {

// Two exports under one name: takeArguments records the target and, for analysis files, the
// format, and run chooses the export by whether a format is held.
class ExportCommand : public Command {
public:
    QString name() const override { return u"export"_qs; }
    QString usage() const override
    {
        return u"  export FILE.xls|FILE.xlsx     write every stored questionnaire into an exchange workbook\n"
               "  export --format csv|sav|dta DIR\n"
               "                                write analysis files (CSV with codebooks, SPSS or Stata), one per\n"
               "                                questionnaire kind and one for the outputs, into the folder DIR\n"_qs;
    }

    std::optional<int> takeArguments(QStringList args) override
    {
        // --format has to come first: "--format csv DIR" matches, while "DIR --format csv" also
        // has three arguments but ends in the usage text.
        if (args.size() == 3 && args[0] == u"--format") {
            m_format = analysis::formatNamed(args[1]);
            // An unknown format name has to stop here, since an empty m_format would make run
            // write a workbook instead.
            if (!m_format)
                return admin::usage();
            m_target = args[2];
            return {};
        }
        if (args.size() == 1) {
            m_target = args[0];
            return {};
        }
        return admin::usage();
    }

    int run(db::Connection &connection, const db::Settings &) override
    {
        return m_format ? exportAnalysisFiles(connection) : exportWorkbook(connection);
    }

private:
    int exportAnalysisFiles(db::Connection &connection) const
    {
        // Only a file error becomes a message and status here; other exceptions, such as those of
        // the database, pass on to the caller.
        try {
            const analysis::Summary summary = analysis::exportAll(connection, m_target, *m_format);
            for (const QString &line : summary.lines())
                print(stdout, line);
        } catch (const analysis::FileError &e) {
            return fail(e.message());
        }
        return 0;
    }

    int exportWorkbook(db::Connection &connection) const
    {
        // The completed name is used both for writing and in the message, so the user is told the
        // file's real name even when the extension was left off.
        const QString file = exchange::withXlsExtension(m_target);
        const exchange::ExportResult written = exchange::exportWorkbook(connection, file);
        // Having nothing to export is reported as a failure with the summary lines below it, and
        // is tested before the error text.
        if (written.empty)
            return fail((QStringList(u"没有需要导出的数据"_qs) + exchange::exportSummary(written)).join(u'\n'));
        if (!written.error.isEmpty())
            return fail(written.error);
        print(stdout, u"已导出 %1：科研管理者 %2 行，课题产出 %3 行，项目承担人 %4 行"_qs.arg(file)
                          .arg(written.kyglzRows)
                          .arg(written.ktccRows)
                          .arg(written.xmfzrRows));
        // This relies on the last summary line being the one about the flyxgz rows left out; it is
        // printed only when there are some, after the counts of what was written.
        if (written.flyxgzLeftOut > 0)
            print(stdout, exchange::exportSummary(written).constLast());
        return 0;
    }

    std::optional<analysis::Format> m_format; // none: an exchange workbook
    QString m_target;                         // the workbook, or the analysis files' folder
};

} // namespace

std::unique_ptr<Command> exportCommand()
{
    return std::make_unique<ExportCommand>();
}

} // namespace admin
