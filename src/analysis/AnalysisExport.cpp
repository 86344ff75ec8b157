#include "analysis/AnalysisExport.h"

#include "analysis/Syntax.h"
#include "analysis/Variables.h"
#include "analysis/Writers.h"
#include "catalogue/Catalogue.h"
#include "db/Connection.h"
#include "db/RowStream.h"
#include "db/Transaction.h"
#include "maintenance/AuditTrail.h"
#include "platform/Os.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace analysis {

namespace {

const catalogue::Kind kKinds[] = {catalogue::Kind::ResearchManager, catalogue::Kind::NonStakeholder,
                                  catalogue::Kind::Performance, catalogue::Kind::Outputs};

QString dataFile(const QString &folder, const QString &table, Format format)
{
    return QDir(folder).filePath(table + u'.' + extension(format));
}

QString codebookFile(const QString &folder, const QString &table)
{
    return QDir(folder).filePath(table + u"_codebook.csv"_qs);
}

// The scripts that read a CSV file with its labels, beside it: SPSS, Stata, R.
const QString kScriptExtensions[] = {u"sps"_qs, u"do"_qs, u"R"_qs};

QString scriptFile(const QString &folder, const QString &table, const QString &extension)
{
    return QDir(folder).filePath(table + u'.' + extension);
}

} // namespace

std::optional<Format> formatNamed(QStringView name)
{
    if (name == u"csv")
        return Format::Csv;
    if (name == u"sav")
        return Format::Sav;
    if (name == u"dta")
        return Format::Dta;
    return std::nullopt;
}

QString extension(Format format)
{
    switch (format) {
    case Format::Csv:
        return u"csv"_qs;
    case Format::Sav:
        return u"sav"_qs;
    case Format::Dta:
        break;
    }
    return u"dta"_qs;
}

qint64 storedRows(db::Connection &connection)
{
    qint64 rows = 0;
    for (catalogue::Kind kind : kKinds)
        rows += connection.query(u"select count(*) from "_qs + catalogue::form(kind).table).value(0, 0).toLongLong();
    return rows;
}

QStringList targetFiles(const QString &folder, Format format)
{
    QStringList files;
    for (catalogue::Kind kind : kKinds) {
        const QString &table = catalogue::form(kind).table;
        files << dataFile(folder, table, format);
        if (format == Format::Csv) {
            files << codebookFile(folder, table);
            for (const QString &e : kScriptExtensions)
                files << scriptFile(folder, table, e);
        }
    }
    return files;
}

QStringList Summary::lines(int maxUnexpected) const
{
    QStringList out;
    for (const FileWritten &f : files)
        out << u"已导出 %1：%2 行"_qs.arg(QDir::toNativeSeparators(f.path)).arg(f.rows);
    if (unexpected.empty())
        return out;
    qint64 values = 0;
    for (const Unexpected &u : unexpected)
        values += u.count;
    out << u"有 %1 个答案不在选项中或无效，原文保存在各题的 _raw 变量中："_qs.arg(values);
    int shown = 0;
    for (const Unexpected &u : unexpected) {
        if (maxUnexpected >= 0 && shown == maxUnexpected) {
            out << u"……另有 %1 种未列出"_qs.arg(qsizetype(unexpected.size()) - shown);
            break;
        }
        QString line = u"  %1.%2（%3_raw）：“%4” %5 次，%6"_qs.arg(u.table, u.column, u.variable, u.value)
                           .arg(u.count)
                           .arg(catalogue::statusName(u.status));
        if (u.status == catalogue::Status::Invalid && !u.why.isEmpty())
            line += u"（"_qs + u.why + u"）"_qs;
        out << line;
        ++shown;
    }
    return out;
}

namespace {

// The converted rows of one table kept on disk until the string widths are known: SPSS and Stata
// files give every string its width before the first row.  Each row as its length in bytes, then its
// cells: numbers as their status in a byte and, when answered, 8 bytes; strings as a 4-byte length and
// their bytes.  The file
// lies in the target folder, as the export does, and goes when the table is written.
class Spill {
public:
    explicit Spill(const QString &folder, const std::vector<Variable> &variables)
        : m_file(QDir(folder).filePath(u".qsd-analysis-XXXXXX"_qs)), m_widths(variables.size(), 1),
          m_breaks(variables.size(), false)
    {
        for (const Variable &v : variables)
            m_strings.push_back(v.kind == Variable::Kind::String);
        if (!m_file.open()) {
            const int error = errno;
            throw FileError(u"无法在 %1 中写入临时文件：%2"_qs.arg(
                QDir::toNativeSeparators(folder),
                platform::writeFailure(error, m_file.fileTemplate(), m_file.errorString())));
        }
    }

    void add(const std::vector<Cell> &cells)
    {
        m_row.clear();
        for (size_t i = 0; i < cells.size(); ++i) {
            if (m_strings[i]) {
                const QByteArrayView text = cells[i].text();
                put(quint32(text.size()));
                m_row.append(text.data(), size_t(text.size()));
                m_widths[i] = std::max(m_widths[i], int(text.size()));
                // An empty view may have no data at all, which memchr must not be given.
                if (!m_breaks[i] && !text.isEmpty()
                    && (std::memchr(text.data(), '\n', size_t(text.size()))
                        || std::memchr(text.data(), '\r', size_t(text.size()))))
                    m_breaks[i] = true;
            } else {
                put(quint8(cells[i].status));
                if (cells[i].answered())
                    put(cells[i].number);
            }
        }
        const quint32 size = quint32(m_row.size());
        m_buffer.append(reinterpret_cast<const char *>(&size), sizeof size);
        m_buffer.append(m_row);
        ++m_rows;
        if (m_buffer.size() > kBlock)
            flush();
    }

    qint64 rows() const { return m_rows; }
    const std::vector<int> &widths() const { return m_widths; }
    // Whether some text of the variable holds a line break.
    const std::vector<bool> &lineBreaks() const { return m_breaks; }

    // Every row to the writer, after `patch` has filled in what the row could not know when it was kept.
    void replay(TableWriter &writer, const std::function<void(std::vector<Cell> &)> &patch)
    {
        flush();
        if (!m_file.seek(0))
            throw FileError(u"无法读取临时文件：%1"_qs.arg(m_file.errorString()));
        m_buffer.clear();
        size_t at = 0;
        std::vector<Cell> cells(m_strings.size());
        for (qint64 r = 0; r < m_rows; ++r) {
            quint32 size = 0;
            at = fill(at, sizeof size);
            std::memcpy(&size, m_buffer.data() + at, sizeof size);
            at = fill(at + sizeof size, size);
            const char *p = m_buffer.data() + at;
            for (size_t i = 0; i < cells.size(); ++i) {
                Cell &c = cells[i];
                if (m_strings[i]) {
                    quint32 length = 0;
                    std::memcpy(&length, p, sizeof length);
                    c.view = QByteArrayView(p + sizeof length, qsizetype(length));
                    p += sizeof length + length;
                } else {
                    c.status = catalogue::Status(quint8(*p++));
                    c.number = 0;
                    if (c.answered()) {
                        std::memcpy(&c.number, p, sizeof c.number);
                        p += sizeof c.number;
                    }
                }
            }
            patch(cells);
            writer.row(cells);
            at += size;
        }
    }

private:
    static constexpr size_t kBlock = 1 << 20;

    template <typename T>
    void put(T value)
    {
        m_row.append(reinterpret_cast<const char *>(&value), sizeof value);
    }

    void flush()
    {
        errno = 0;
        if (m_file.write(m_buffer.data(), qint64(m_buffer.size())) != qint64(m_buffer.size())
            || (m_buffer.size() && !m_file.flush())) {
            const int error = errno;
            throw FileError(u"无法在 %1 中写入临时文件：%2"_qs.arg(
                QDir::toNativeSeparators(QFileInfo(m_file.fileName()).absolutePath()),
                platform::writeFailure(error, m_file.fileName(), m_file.errorString())));
        }
        m_buffer.clear();
    }

    // Makes `size` bytes from `at` readable in the buffer, reading on from the file; returns where they
    // now begin.
    size_t fill(size_t at, size_t size)
    {
        if (at + size <= m_buffer.size())
            return at;
        m_buffer.erase(0, at);
        const size_t have = m_buffer.size();
        const size_t want = std::max(size, kBlock);
        m_buffer.resize(want);
        const qint64 got = m_file.read(m_buffer.data() + have, qint64(want - have));
        if (got < 0 || have + size_t(got) < size)
            throw FileError(u"无法读取临时文件：%1"_qs.arg(m_file.errorString()));
        m_buffer.resize(have + size_t(got));
        return 0;
    }

    QTemporaryFile m_file;
    std::vector<bool> m_strings;
    std::vector<int> m_widths;
    std::vector<bool> m_breaks;
    std::string m_row;
    std::string m_buffer;
    qint64 m_rows = 0;
};

// Runs a select on a thread of its own and hands its rows over in chunks, a few chunks ahead: the
// engine reads and decrypts while the rows before are converted and written.  The connection is used
// by nothing else meanwhile.
class ChunkReader {
public:
    ChunkReader(db::Connection &connection, const QString &sql)
        : m_thread([this, &connection, sql] { run(connection, sql); })
    {}
    ~ChunkReader()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    ChunkReader(const ChunkReader &) = delete;
    ChunkReader &operator=(const ChunkReader &) = delete;

    // The next chunk; false at the end.  Rethrows what the engine threw.
    bool next(db::RowSet &chunk)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_ready.empty() || m_done; });
        if (m_ready.empty()) {
            if (m_error)
                std::rethrow_exception(m_error);
            return false;
        }
        chunk = std::move(m_ready.front());
        m_ready.pop_front();
        m_changed.notify_all();
        return true;
    }

private:
    static constexpr qsizetype kRows = 1000;
    static constexpr size_t kAhead = 2;

    void run(db::Connection &connection, const QString &sql)
    {
        try {
            db::RowStream stream(connection, sql);
            while (!stream.atEnd()) {
                db::RowSet chunk(stream.columns());
                stream.read(chunk, kRows);
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [this] { return m_ready.size() < kAhead || m_stop; });
                if (m_stop)
                    break;
                m_ready.push_back(std::move(chunk));
                m_changed.notify_all();
            }
        } catch (...) {
            std::lock_guard lock(m_mutex);
            m_error = std::current_exception();
        }
        std::lock_guard lock(m_mutex);
        m_done = true;
        m_changed.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<db::RowSet> m_ready;
    bool m_done = false;
    bool m_stop = false;
    std::exception_ptr m_error;
    std::thread m_thread; // last: starts when the rest is ready
};

// A project's name as outputs and questionnaires are joined on it: blanks around it dropped.
QByteArray joinName(QByteArrayView name)
{
    // A name that begins and ends in a letter of ASCII or a Chinese character has no blank to drop;
    // only the others are decoded.
    const auto plain = [](char c) { return quint8(c) > 0x20 && quint8(c) < 0x7F; };
    const auto chinese = [](char lead) { return quint8(lead) >= 0xE4 && quint8(lead) <= 0xE9; };
    const qsizetype n = name.size();
    if (n > 0 && (plain(name[0]) || chinese(name[0])) && (plain(name[n - 1]) || (n >= 3 && chinese(name[n - 3]))))
        return name.toByteArray();
    return QString::fromUtf8(name).trimmed().toUtf8();
}

// The outputs name their project; its number is the first performance questionnaire's of that name,
// gathered while that table is written (it goes first).
class ProjectNumbers {
public:
    void note(QByteArrayView name, QByteArrayView number)
    {
        const QByteArray key = joinName(name);
        if (!m_numbers.contains(key))
            m_numbers.insert(key, number.isNull() ? QByteArray("") : number.toByteArray());
    }
    QByteArray of(QByteArrayView name) const { return m_numbers.value(joinName(name), QByteArray("")); }
    QList<QByteArray> all() const { return m_numbers.values(); }

private:
    QHash<QByteArray, QByteArray> m_numbers;
};

} // namespace

namespace {

// One table, on a thread and a connection of its own: read, convert, keep, then write.
struct TableJob {
    size_t kind = 0; // index into kKinds
    QString path;
    std::unique_ptr<Mapping> mapping;
    struct Odd {
        qint64 count = 0;
        catalogue::Status status = catalogue::Status::Invalid;
        QString why;
    };
    std::map<std::pair<int, QString>, Odd> odd; // question, stored value → times
    std::atomic<qint64> rows{0};
    std::exception_ptr error;
    std::atomic<bool> finished{false};
    qint64 scriptLines[3] = {}; // of the CSV's scripts, by kScriptExtensions
};

void runJob(TableJob &job, const db::Connection &main, const QString &folder, Format format, ProjectNumbers &numbers,
            std::promise<void> *numbersReady, std::shared_future<void> numbersKnown, const Stop &stop)
{
    try {
        db::Connection connection;
        connection.openSameAs(main);
        connection.setCancelFlag(stop.flag);
        // Read once from start to end: a large page cache would only hold pages never read again.
        connection.setPageCacheSize(u"-2048"_qs);
        db::Transaction read(connection, db::Transaction::Mode::Read); // the table from one state
        Mapping &mapping = *job.mapping;
        Spill spill(folder, mapping.variables());
        int name = -1, number = -1; // where the performance questionnaire holds its project's name and number
        for (size_t i = 0; numbersReady && i < mapping.questions().size(); ++i) {
            if (mapping.questions()[i].column == u"项目名称")
                name = int(i);
            if (mapping.questions()[i].column == u"项目编号")
                number = int(i);
        }
        std::vector<QByteArrayView> row(mapping.questions().size());
        std::vector<Cell> cells;
        std::vector<Oddity> oddities;
        {
            ChunkReader reader(connection, mapping.select());
            db::RowSet chunk;
            while (reader.next(chunk)) {
                for (qsizetype r = 0; r < chunk.rowCount(); ++r) {
                    for (size_t c = 0; c < row.size(); ++c)
                        row[c] = chunk.bytes(r, int(c));
                    oddities.clear();
                    mapping.convert(row.data(), cells, oddities);
                    if (name >= 0 && number >= 0)
                        numbers.note(row[size_t(name)], row[size_t(number)]);
                    spill.add(cells);
                    for (const Oddity &o : oddities) {
                        TableJob::Odd &odd = job.odd[{o.question, o.stored}];
                        if (odd.count++ == 0) {
                            odd.status = o.status;
                            odd.why = o.why;
                        }
                    }
                }
                job.rows += chunk.rowCount();
            }
        }
        if (numbersReady) {
            numbersReady->set_value();
            numbersReady = nullptr;
        }
        std::vector<Variable> variables = mapping.variables();
        for (size_t i = 0; i < variables.size(); ++i)
            variables[i].width = spill.widths()[i];
        // The outputs' project numbers, once the performance questionnaires have been read.
        const int target = mapping.projectNumberVariable();
        int source = -1;
        if (target >= 0) {
            numbersKnown.get();
            source = int(
                std::find_if(variables.begin(), variables.end(), [](const Variable &v) { return v.name == u"xmmc"; })
                - variables.begin());
            int width = 1;
            for (const QByteArray &n : numbers.all())
                width = std::max(width, int(n.size()));
            variables[size_t(target)].width = width;
        }
        std::unique_ptr<TableWriter> writer = makeWriter(format, job.path);
        writer->begin(variables, mapping.responseSets(), spill.rows());
        spill.replay(*writer, [&](std::vector<Cell> &replayed) {
            if (target >= 0)
                replayed[size_t(target)].owned = numbers.of(replayed[size_t(source)].text());
        });
        if (stop())
            throw FileError(u"已取消导出"_qs); // the old file stays
        writer->finish();
        if (format == Format::Csv) {
            const QString &table = catalogue::form(kKinds[job.kind]).table;
            writeCodebook(mapping.variables(), codebookFile(folder, table));
            ScriptSource source{table, QFileInfo(job.path).fileName(), variables, mapping.responseSets(), {}};
            for (size_t i = 0; i < variables.size(); ++i)
                if (spill.lineBreaks()[i])
                    source.lineBreaks << variables[i].name;
            const QByteArray scripts[] = {spssSyntax(source), stataDo(source), rScript(source)};
            for (size_t k = 0; k < std::size(scripts); ++k) {
                writeFile(scriptFile(folder, table, kScriptExtensions[k]), scripts[k]);
                job.scriptLines[k] = scripts[k].count('\n');
            }
        }
    } catch (...) {
        job.error = std::current_exception();
        if (numbersReady)
            numbersReady->set_exception(job.error);
    }
    job.finished = true;
}

} // namespace

Summary exportAll(db::Connection &connection, const QString &folder, Format format, const Progress &progress,
                  const Stop &stop)
{
    if (!QDir(folder).exists())
        throw FileError(u"文件夹不存在：%1"_qs.arg(QDir::toNativeSeparators(folder)));
    // Every target first, so that a refused one leaves neither a file nor a trail row.
    for (const QString &file : targetFiles(folder, format))
        if (const QString problem = platform::writeTargetProblem(file); !problem.isEmpty())
            throw FileError(problem);
    connection.ensureOpen(); // open, so that the tables' own connections can follow it
    // The trail row before any file: no export of the stored answers goes unrecorded.  The counts are
    // those stored now; another copy may add a few before a table is read.
    QStringList counts;
    qint64 stored = 0; // also the progress's total
    for (catalogue::Kind kind : kKinds) {
        const QString &table = catalogue::form(kind).table;
        const qint64 rows = connection.query(u"select count(*) from "_qs + table).value(0, 0).toLongLong();
        counts << u"%1 %2 行"_qs.arg(table).arg(rows);
        stored += rows;
    }
    maintenance::audit::recordAlone(
        connection,
        {maintenance::audit::exported(),
         {},
         {},
         {},
         u"分析用文件（%1）%2：%3"_qs.arg(extension(format), QDir::toNativeSeparators(folder), counts.join(u"，"_qs))});

    // Each table on its own thread: the engine decrypts and reads one page at a time, and the tables
    // are what can be read side by side.
    std::vector<std::unique_ptr<TableJob>> jobs;
    ProjectNumbers numbers;
    std::promise<void> numbersReady;
    const std::shared_future<void> numbersKnown = numbersReady.get_future().share();
    std::vector<std::thread> threads;
    for (size_t k = 0; k < std::size(kKinds); ++k) {
        auto job = std::make_unique<TableJob>();
        job->kind = k;
        job->mapping = std::make_unique<Mapping>(catalogue::form(kKinds[k]));
        job->path = dataFile(folder, catalogue::form(kKinds[k]).table, format);
        jobs.push_back(std::move(job));
    }
    auto finish = [&threads] {
        for (std::thread &t : threads)
            if (t.joinable())
                t.join();
    };
    const qint64 total = stored;
    try {
        for (auto &job : jobs) {
            std::promise<void> *ready = kKinds[job->kind] == catalogue::Kind::Performance ? &numbersReady : nullptr;
            threads.emplace_back(runJob, std::ref(*job), std::cref(connection), folder, format, std::ref(numbers),
                                 ready, numbersKnown, std::cref(stop));
        }
    } catch (...) {
        // The outputs wait for the performance questionnaires: a job that never started must not hold them.
        if (threads.size() <= 2)
            numbersReady.set_exception(std::current_exception());
        finish();
        throw;
    }
    // Progress from the calling thread, so that a window may repaint from it.
    for (;;) {
        qint64 done = 0;
        bool running = false;
        for (const auto &job : jobs) {
            done += job->rows;
            running = running || !job->finished;
        }
        if (progress)
            progress(std::min(done, total), total);
        if (!running)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    finish();
    for (const auto &job : jobs)
        if (job->error)
            std::rethrow_exception(job->error);

    Summary summary;
    for (const auto &job : jobs) {
        const QString &table = catalogue::form(kKinds[job->kind]).table;
        summary.files.push_back({job->path, job->rows});
        if (format == Format::Csv) {
            summary.files.push_back(
                {codebookFile(folder, table), qint64(job->mapping->variables().size() + missingStatuses().size())});
            for (size_t k = 0; k < std::size(kScriptExtensions); ++k)
                summary.files.push_back({scriptFile(folder, table, kScriptExtensions[k]), job->scriptLines[k]});
        }
        for (const auto &[key, odd] : job->odd) {
            const catalogue::Question &q = job->mapping->questions()[size_t(key.first)];
            summary.unexpected.push_back({table, q.column, q.variable, key.second, odd.count, odd.status, odd.why});
        }
    }
    return summary;
}

} // namespace analysis
