// The .xlsx exchange workbook: N performance questionnaires with 10 output rows each (500,000 at 50,000)
// and N/5 research-manager questionnaires.  Export and import+merge each run in a child process that
// reports its time and its own peak resident memory; the import into a fresh file is checked to give
// the same rows.  Beside them: python3-openpyxl writing the same cells in write-only mode,
// LibreOffice converting the same workbook to CSV, and libxlsxwriter (when built with it) writing the
// same tables, in its default mode (a shared-string table, every cell held until the end) and in its
// constant-memory mode (which writes inline strings instead).
// Usage: bench_xlsx [--no-peers] [N ...]   (default 6000 50000)
#include "BenchSupport.h"
#include "Synthetic.h"

#include "XlsxReader.h"
#include "db/Connection.h"
#include "db/Schema.h"
#include "db/Sql.h"
#include "exchange/Exchange.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>
#include <QUrl>

#include <cstdio>

#ifdef QSD_HAVE_XLSXWRITER
#include <xlsxwriter.h>
#endif

using bench::fmt;

namespace {

// Times export, import and reading of the exchange workbook, each in a process of its own so that
// one step's peak memory does not show in another's, and prints the comparison as Markdown tables.
// main() starts itself again through measure(); the child does one operation and leaves one line
// in a result file, which measure() parses into a Run and medianOf() condenses. Within a size the
// order counts: the export writes the workbook that the imports, the reading and the openpyxl and
// LibreOffice comparisons then use. digest() decides whether an import gave back the source's
// rows.
const QString kKey = QStringLiteral("bench-key");
// Paired by index with kSheets: table t goes to the sheet named kSheets[t]. The order also fixes
// the order in which digest() hashes the tables.
const char *const kTables[] = {"tdc_kyglz", "tdc_ktcc", "tdc_xmfzr"};
const char *const kSheets[] = {"DBGrid1", "DBGrid2", "DBGrid3"};

// Every stored row without its key, in a stable order, hashed: what an import must reproduce.
QByteArray digest(db::Connection &c)
{
    QCryptographicHash h(QCryptographicHash::Sha256);
    for (const char *table : kTables) {
        // The same columns are selected and sorted by, so rows that tie are equal in everything
        // hashed and their order cannot change the result. The order in which rows were stored
        // does not matter either.
        const QStringList cols = db::schema::columns(QString::fromLatin1(table), false);
        db::Statement s = c.prepare(u"select "_qs + db::sql::columnList(cols) + u" from "_qs
                                    + QString::fromLatin1(table) + u" order by "_qs + db::sql::columnList(cols));
        std::vector<std::string_view> row;
        while (s.step()) {
            s.readRow(row);
            for (const std::string_view v : row) {
                h.addData(QByteArrayView(v.data(), qsizetype(v.size())));
                // The separator keeps cell borders in the hash: without it "ab", "c" and "a", "bc"
                // would give the same bytes. The other one below does this for rows.
                h.addData(QByteArrayView("\x1f", 1));
            }
            h.addData(QByteArrayView("\x1e", 1));
        }
    }
    // Hexadecimal holds no blank or line break, which the result line, split at spaces, depends
    // on.
    return h.result().toHex();
}

#ifdef QSD_HAVE_XLSXWRITER
// libxlsxwriter writing the three tables as text cells.
bool writeWithLibxlsxwriter(db::Connection &c, const QString &path, bool constantMemory)
{
    // Value-initialised, so every option not set here stays at zero, the library's default.
    lxw_workbook_options options{};
    options.constant_memory = constantMemory ? LXW_TRUE : LXW_FALSE;
    const QByteArray name = QFile::encodeName(path);
    lxw_workbook *book = workbook_new_opt(name.constData(), &options);
    if (!book)
        return false;
    for (int t = 0; t < 3; ++t) {
        lxw_worksheet *sheet = workbook_add_worksheet(book, kSheets[t]);
        db::Statement s = c.prepare(u"select "_qs + db::schema::everyColumn(c, QString::fromLatin1(kTables[t]))
                                    + u" from "_qs + QString::fromLatin1(kTables[t]));
        const QStringList header = s.columnNames();
        for (int col = 0; col < header.size(); ++col)
            worksheet_write_string(sheet, 0, lxw_col_t(col), header[col].toUtf8().constData(), nullptr);
        std::vector<std::string_view> row;
        std::string cell;
        lxw_row_t r = 1;
        // Rows are written in ascending order, as constant-memory mode demands: it writes a row
        // out once the next begins and cannot go back to it.
        while (s.step()) {
            s.readRow(row);
            for (size_t col = 0; col < row.size(); ++col) {
                // An empty cell is left out of the sheet; the column number still advances, so
                // later cells keep their place.
                if (row[col].empty())
                    continue;
                // A string_view need not end in a null byte, which the C function expects. One
                // string is reused for all cells to spare allocations.
                cell.assign(row[col]);
                worksheet_write_string(sheet, r, lxw_col_t(col), cell.c_str(), nullptr);
            }
            ++r;
        }
    }
    // Closing is what completes the file and frees the book, so its result tells whether the
    // writing succeeded.
    return workbook_close(book) == LXW_NO_ERROR;
}
#endif

// Child: one export, import+merge or libxlsxwriter run; writes its milliseconds, the rows it moved, its
// peak resident memory and, after an import, the digest of the tables.
int child(const QStringList &a)
{
    // main() comes here only with exactly five arguments, so these indexes exist; a[0] is the
    // program.
    const QString &mode = a[1], &file = a[2], &workbook = a[3], &result = a[4];
    db::Connection c;
    c.open(file, kKey);
    QElapsedTimer t;
    // Started after the database is open, so the cost of opening it is in none of the figures.
    t.start();
    qint64 rows = 0;
    QByteArray sum = "-";
    if (mode == u"--export") {
        const exchange::ExportResult written = exchange::exportWorkbook(c, workbook);
        rows = written.kyglzRows + written.ktccRows + written.xmfzrRows;
        if (!written.error.isEmpty()) {
            std::fprintf(stderr, "export: %s\n", qPrintable(written.error));
            return 1;
        }
    } else if (mode == u"--read") {
        // This mode takes everything from the workbook; the open database plays no part in it.
        const xls::ReadResult book = xlsx::readWorkbook(workbook);
        if (!book.ok)
            return 1;
        for (const xls::Sheet &sheet : book.sheets)
            rows += qint64(sheet.rows.size());
    } else if (mode == u"--import") {
        exchange::emptyStaging(c);
        exchange::stageWorkbook(c, workbook);
        const exchange::MergeCounts m = exchange::merge(c, exchange::findDuplicates(c));
        rows = m.kyglzAdded + m.ktccAdded + m.xmfzrAdded;
    } else {
#ifdef QSD_HAVE_XLSXWRITER
        // Only --lxw-constant turns constant memory on; main() passes --lxw-default for the other
        // mode.
        if (!writeWithLibxlsxwriter(c, workbook, mode == u"--lxw-constant"))
            return 1;
#else
        return 1;
#endif
    }
    // Taken before the digest, so that checking an import does not lengthen its time.
    const double ms = double(t.nsecsElapsed()) / 1e6;
    if (mode == u"--import")
        sum = digest(c);
    QFile out(result);
    if (!out.open(QIODevice::WriteOnly))
        return 1;
    // Four fields separated by single spaces, for example "812.40 60000 91234 -", in the order in
    // which measure() reads them.
    out.write(QByteArray::number(ms, 'f', 2) + ' ' + QByteArray::number(rows) + ' '
              + QByteArray::number(qlonglong(bench::ownPeakRssKb())) + ' ' + sum + '\n');
    return 0;
}

// What one child reported: time, rows moved, peak memory in KB and, after an import, the digest,
// otherwise "-".
struct Run {
    double ms = 0;
    qint64 rows = 0;
    long rssKb = 0;
    QByteArray digest;
};

Run measure(const QStringList &arguments, const QString &result)
{
    // The result path goes last: with the program name, mode, database and workbook it makes the
    // five arguments by which main() knows a child.
    const bench::Child c = bench::runSelf(arguments + QStringList{result});
    Run r;
    r.rssKb = c.maxRssKb;
    QFile in(result);
    // One failed child ends the whole benchmark, as the table cannot be completed without its
    // figures.
    if (c.exitCode != 0 || !in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "child %s failed\n", qPrintable(arguments.join(u' ')));
        std::exit(1);
    }
    // Trimming takes the line break off the last field, which would otherwise make every digest
    // differ from the source's.
    const QList<QByteArray> f = in.readAll().trimmed().split(' ');
    r.ms = f.value(0).toDouble();
    r.rows = f.value(1).toLongLong();
    // The child's own peak replaces the one runSelf() returned. A missing or unreadable field
    // converts to 0 and leaves the latter in place.
    if (const long own = f.value(2).toLong(); own > 0)
        r.rssKb = own;
    r.digest = f.value(3);
    return r;
}

Run medianOf(std::vector<Run> runs)
{
    std::vector<double> ms, rss;
    for (const Run &r : runs) {
        ms.push_back(r.ms);
        rss.push_back(double(r.rssKb));
    }
    // Rows and digest come from the first run, so runs must not be empty. Time and memory get
    // separate medians and may stem from different runs.
    Run m = runs.front();
    m.ms = bench::median(ms);
    m.rssKb = long(bench::median(rss));
    return m;
}

// Seconds and peak memory (MB) of a program run under /usr/bin/time; {-1, -1} on failure.
std::pair<double, double> timed(const QString &program, const QStringList &arguments)
{
    QProcess p;
    // The program's own output is dropped; the memory figure arrives on standard error.
    p.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    p.start(u"/usr/bin/time"_qs, QStringList{u"-f"_qs, u"%M"_qs, program} + arguments);
    if (!p.waitForFinished(3600000) || p.exitCode() != 0)
        return {-1, -1};
    const double s = double(t.nsecsElapsed()) / 1e9;
    // The program may write messages of its own to standard error first, so only the last line is
    // taken. It is in KB: 204800 becomes 200 MB.
    const QList<QByteArray> lines = p.readAllStandardError().trimmed().split('\n');
    return {s, lines.last().toDouble() / 1024};
}

// python3-openpyxl writing the cells of the workbook (as our reader gives them back: header and every
// non-empty cell, all texts) in write-only mode: its own seconds around the writing and saving, and
// its peak memory; the cells come from a plain file it reads as it writes.
std::pair<double, double> openpyxlWrite(const QString &workbook, const QString &dir)
{
    const xls::ReadResult book = xlsx::readWorkbook(workbook);
    if (!book.ok)
        return {-1, -1};
    const QString cellsFile = dir + u"/cells.txt"_qs;
    {
        QFile f(cellsFile);
        if (!f.open(QIODevice::WriteOnly))
            return {-1, -1};
        // A sheet: "\x1d" name, then one line per row, cells separated by \x1f (line breaks in cells as \x1c).
        for (const xls::Sheet &s : book.sheets) {
            // The leading mark tells the script that a new sheet starts and that the rest of the
            // line is its name, not a row.
            f.write("\x1d" + s.name.toUtf8() + "\n");
            const auto line = [&f](const QStringList &cells) {
                // A line break inside a cell would end the row early, so it travels as another
                // character, which the script turns back.
                f.write(cells.join(QChar(0x1f)).replace(u'\n', QChar(0x1c)).toUtf8() + "\n");
            };
            line(s.header);
            for (const QStringList &row : s.rows)
                line(row);
        }
    }
    // A raw string, so escapes such as \x1d reach Python unchanged and are interpreted there. The
    // clock starts after the imports, which leaves loading openpyxl out of the seconds but not out
    // of the peak memory.
    const QString script = uR"(import resource, sys, time, openpyxl
start = time.perf_counter()
book = openpyxl.Workbook(write_only=True)
ws = None
for line in open(sys.argv[1], encoding="utf-8"):
    line = line.rstrip("\n")
    if line.startswith("\x1d"):
        ws = book.create_sheet(line[1:])
        continue
    ws.append([c.replace("\x1c", "\n") if c else None for c in line.split("\x1f")])
book.save(sys.argv[2])
print(time.perf_counter() - start, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024)
)"_qs;
    QProcess p;
    // With -c the script's sys.argv[0] is "-c", so the cells file is argv[1] and the workbook to
    // write argv[2].
    p.start(u"/usr/bin/python3"_qs, {u"-c"_qs, script, cellsFile, dir + u"/openpyxl.xlsx"_qs});
    if (!p.waitForFinished(3600000) || p.exitCode() != 0)
        return {-1, -1};
    QFile::remove(cellsFile);
    const QList<QByteArray> f = p.readAllStandardOutput().trimmed().split(' ');
    return {f.value(0).toDouble(), f.value(1).toDouble()};
}

// LibreOffice converting every sheet of the workbook to CSV, from its own profile, after one unmeasured
// run: median seconds of `runs` and the peak memory of the last.
std::pair<double, double> libreOfficeToCsv(const QString &soffice, const QString &workbook, const QString &dir,
                                           int runs)
{
    // LibreOffice expects its profile location as a file URL. A separate profile also keeps the
    // conversion apart from an instance the user may have open.
    const QString profile = QUrl::fromLocalFile(dir + u"/lo-profile"_qs).toString();
    const QString outDir = dir + u"/csv"_qs;
    std::vector<double> seconds;
    double mb = 0;
    // Counts up to and including runs: 3 runs make 4 conversions, and the one with i = 0, which
    // also sets up the profile, stays out of the median.
    for (int i = 0; i <= runs; ++i) {
        // Cleared each time, so that the files counted below can only come from this conversion.
        QDir(outDir).removeRecursively();
        const auto [s, m] =
            timed(soffice, {u"-env:UserInstallation="_qs + profile, u"--headless"_qs, u"--convert-to"_qs,
                            u"csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1"_qs,
                            u"--outdir"_qs, outDir, workbook});
        // The workbook has three sheets and each should give one CSV file; another number counts
        // as failure even if the program reported success.
        if (s < 0 || QDir(outDir).entryList({u"*.csv"_qs}, QDir::Files).size() != 3)
            return {-1, -1};
        if (i > 0)
            seconds.push_back(s);
        mb = m;
    }
    return {bench::median(seconds), mb};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 5 && args[1].startsWith(u"--"))
        return child(args);

    std::vector<int> sizes;
    bool peers = true;
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--no-peers")
            peers = false;
        else
            sizes.push_back(QByteArray(argv[i]).toInt());
    }
    if (sizes.empty())
        sizes = {6000, 50000};

    QTemporaryDir dir;
    // One path serves all children: they run one after another, and each truncates the file when
    // it opens it for writing.
    const QString result = dir.filePath(u"result"_qs);
    // Empty when LibreOffice is not installed; its comparison is then skipped and its table not
    // printed.
    const QString soffice = QStandardPaths::findExecutable(u"soffice"_qs);
    QStringList writers, readers;
    QTextStream out(stdout);
    out << "| N | rows | file MB | export s | export peak MB | import+merge s | import peak MB | into a fresh file s "
           "| fresh peak MB | fresh file identical | reading alone s | its peak MB |\n"
           "|---|---|---|---|---|---|---|---|---|---|---|---|\n";
    for (const int n : sizes) {
        // Larger sizes are run once to keep the total time bearable: 6,000 gets three runs, 50,000
        // one.
        const int runs = n > 10000 ? 1 : 3;
        const QString source = bench::createDatabase(dir.path(), QStringLiteral("source-%1.db").arg(n), kKey);
        {
            db::Connection c;
            c.open(source, kKey);
            // For n = 6000 this stores 1,200 research-manager and 6,000 performance questionnaires
            // with 60,000 output rows, and no non-stakeholder ones.
            synthetic::fill(c, {n / 5, 0, n, 10});
        }
        QByteArray sourceDigest;
        {
            db::Connection c;
            c.open(source, kKey);
            // Taken before any import touches the source, so it is the reference for both kinds of
            // import below.
            sourceDigest = digest(c);
        }
        const QString workbook = dir.filePath(QStringLiteral("exchange-%1.xlsx").arg(n));
        std::vector<Run> exports, imports, fresh, reads;
        for (int i = 0; i < runs; ++i) {
            exports.push_back(measure({u"--export"_qs, source, workbook}, result));
            // Goes back into the database it was exported from, so the rows meet their own
            // duplicates; the content must come out unchanged.
            imports.push_back(measure({u"--import"_qs, source, workbook}, result));
            const QString empty =
                bench::createDatabase(dir.path(), QStringLiteral("fresh-%1-%2.db").arg(n).arg(i), kKey);
            // Each pass gets a new empty database, named by size and pass, so that no rows of an
            // earlier import are met.
            fresh.push_back(measure({u"--import"_qs, empty, workbook}, result));
            QFile::remove(empty);
            // The source is passed only because every child opens a database.
            reads.push_back(measure({u"--read"_qs, source, workbook}, result));
        }
        const Run e = medianOf(exports), im = medianOf(imports), fr = medianOf(fresh), rd = medianOf(reads);
        const double fileMb = double(QFileInfo(workbook).size()) / 1048576.0;
        bool identical = true;
        // A single differing run is enough for "NO", and the imports into the source are held to
        // the same digest.
        for (const Run &r : fresh)
            identical = identical && r.digest == sourceDigest;
        for (const Run &r : imports)
            identical = identical && r.digest == sourceDigest;
        out << "| " << n << " | " << e.rows << " | " << fmt(fileMb) << " | " << fmt(e.ms / 1000, 2) << " | "
            << fmt(double(e.rssKb) / 1024) << " | " << fmt(im.ms / 1000, 2) << " | " << fmt(double(im.rssKb) / 1024)
            << " | " << fmt(fr.ms / 1000, 2) << " | " << fmt(double(fr.rssKb) / 1024) << " | "
            << (identical ? "yes" : "NO") << " | " << fmt(rd.ms / 1000, 2) << " | " << fmt(double(rd.rssKb) / 1024)
            << " |\n";
        // Pushed out at once, so that a finished size can be seen while the next, perhaps long,
        // one runs.
        out.flush();

        if (!peers) {
            QFile::remove(source);
            continue;
        }
        const auto [pySeconds, pyMb] = openpyxlWrite(workbook, dir.path());
        // Two blank cells each, which keep the table's columns in step when the library is not
        // built in.
        QString lxw = u"| | |"_qs, lxwConstant = u"| | |"_qs;
#ifdef QSD_HAVE_XLSXWRITER
        {
            std::vector<Run> a, b;
            for (int i = 0; i < runs; ++i) {
                // Both modes write to the same file in turn; only their time and memory are kept.
                a.push_back(measure({u"--lxw-default"_qs, source, dir.filePath(u"lxw.xlsx"_qs)}, result));
                b.push_back(measure({u"--lxw-constant"_qs, source, dir.filePath(u"lxw.xlsx"_qs)}, result));
            }
            const Run ma = medianOf(a), mb = medianOf(b);
            lxw = QStringLiteral("| %1 | %2 |").arg(fmt(ma.ms / 1000, 2), fmt(double(ma.rssKb) / 1024));
            lxwConstant = QStringLiteral("| %1 | %2 |").arg(fmt(mb.ms / 1000, 2), fmt(double(mb.rssKb) / 1024));
        }
#endif
        // lxw already ends in a bar, so mid(2) drops the leading one of lxwConstant: "| 1.20 | 80
        // |" and "| 1.90 | 12 |" join to "| 1.20 | 80 | 1.90 | 12 |". The sixth figure is
        // openpyxl's time over the export's: 12 s against 4 s gives 3.0.
        writers << QStringLiteral("| %1 | %2 | %3 | %4 | %5 | %6 ")
                           .arg(n)
                           .arg(fmt(e.ms / 1000, 2), fmt(double(e.rssKb) / 1024), fmt(pySeconds, 2), fmt(pyMb),
                                fmt(pySeconds / (e.ms / 1000), 1))
                       + lxw + u" "_qs + lxwConstant.mid(2);
        if (!soffice.isEmpty()) {
            const auto [lo, loMb] = libreOfficeToCsv(soffice, workbook, dir.path(), runs);
            // The last figure is LibreOffice's time over that of import and merge, so above 1 the
            // import is the faster.
            readers << QStringLiteral("| %1 | %2 | %3 | %4 | %5 | %6 |")
                           .arg(n)
                           .arg(fmt(im.ms / 1000, 2), fmt(double(im.rssKb) / 1024), fmt(lo, 2), fmt(loMb),
                                fmt(lo / (im.ms / 1000), 2));
        }
        // Removed after each size so that the databases do not pile up on disk; the workbooks stay
        // until the temporary folder goes.
        QFile::remove(source);
    }
    out << "\n| N | export s | export peak MB | openpyxl write-only s | openpyxl peak MB | times as fast "
           "| libxlsxwriter s | its peak MB | libxlsxwriter constant-memory s | its peak MB |\n"
           "|---|---|---|---|---|---|---|---|---|---|\n"
        << writers.join(u'\n') << "\n";
    // No lines were gathered when LibreOffice is absent or --no-peers was given, and the table is
    // then left out.
    if (!readers.isEmpty())
        out << "\n| N | import+merge s | import peak MB | LibreOffice to CSV, all sheets s | its peak MB "
               "| times as fast |\n|---|---|---|---|---|---|\n"
            << readers.join(u'\n') << "\n";
    return 0;
}
