/*
 * Compares the version of a database with the one the program knows, and runs the steps that lie
 * between. storedVersion() is the one reading that both refusals and upgrade() decide by, and
 * upgrade() reads it again inside each step's transaction. How the number is kept is left to the
 * engine behind the connection.
 */
#include "db/Migrations.h"

#include "db/RowSet.h"
#include "db/Schema.h"
#include "db/Transaction.h"

namespace db::migrations {

namespace {

// The number as stored; 0 where none was ever written.
int numberStored(Connection &connection)
{
    // The engine's call is not given the connection and cannot open it, so it must be open before.
    connection.ensureOpen();
    return connection.engine().storedVersionNumber();
}

QString place(Connection &connection)
{
    return connection.engine().place();
}

} // namespace

const std::vector<Step> &steps()
{
    static const std::vector<Step> s{
        {2, u"加入数据质疑表 tdc_query、tdc_query_event"_qs,
         [](Connection &c) {
             // A server set up by this program already has them (and its set-up their rules).
             schema::createQueryTables(c);
             c.byAuthority([] {}, [&] { schema::applyQueryRules(c); });
         }},
    };
    return s;
}

int versionAfter(const std::vector<Step> &steps)
{
    // Looks at the last step alone, so the list must be in ascending order of version.
    return steps.empty() ? 1 : steps.back().version;
}

int storedVersion(Connection &connection)
{
    const int n = numberStored(connection);
    if (n > 0)
        return n;
    // Without a number, tdc_user decides: present gives 1, so step 2 will run; absent gives 0, an
    // empty database.
    return connection.hasTable(u"tdc_user"_qs) ? 1 : 0;
}

VersionError::VersionError(const QString &message, int stored, int program)
    : Error(message), m_stored(stored), m_program(program)
{}

void refuseNewer(Connection &connection, int program)
{
    const int stored = storedVersion(connection);
    if (stored <= program)
        return;
    throw VersionError(u"%1 是第 %2 版的数据库，本程序只认识第 %3 版及以前的数据库，不能使用它：请换用新版的程序。"_qs
                           .arg(place(connection))
                           .arg(stored)
                           .arg(program),
                       stored, program);
}

void refuseOlder(Connection &connection, int program)
{
    const int stored = storedVersion(connection);
    // The 0 needs its own test, since 0 < 2 would refuse an empty database.
    if (stored == 0 || stored >= program)
        return;
    throw VersionError(
        u"%1 是第 %2 版的数据库，本程序需要第 %3 版：请数据库管理员先运行 qsd-admin upgrade。"_qs.arg(place(connection))
            .arg(stored)
            .arg(program),
        stored, program);
}

void writeVersion(Connection &connection, int version)
{
    connection.ensureOpen();
    connection.engine().writeVersionNumber(version);
}

Outcome upgrade(Connection &connection, const std::function<void()> &beforeSteps, const std::vector<Step> &steps)
{
    const int program = versionAfter(steps);
    Outcome outcome;
    outcome.from = outcome.to = storedVersion(connection);
    if (outcome.from == 0)
        return outcome; // not a database of this system (yet): nothing to number
    refuseNewer(connection, program);
    // On the file only where it can be written now, without waiting: it reads as version 1 without it.
    if (numberStored(connection) == 0)
        connection.engine().writeFirstVersionNumber(connection);
    bool first = true;
    for (const Step &step : steps) {
        // Measured against outcome.to, which moves on with the loop: from 1, step 2 runs; from 2,
        // it is passed over.
        if (step.version <= outcome.to)
            continue;
        // Called before the transaction begins, so its work is not done under this step's write
        // lock.
        if (first && beforeSteps)
            beforeSteps();
        first = false;
        Transaction tx(connection);
        // Under the write lock: another copy may have done it meanwhile.
        const int now = storedVersion(connection);
        if (now >= step.version) {
            // This may be beyond step.version, and later steps up to it are then skipped too.
            outcome.to = now;
            continue;
        }
        try {
            step.apply(connection);
            // Committed together with the change, so the number never runs ahead of the layout.
            writeVersion(connection, step.version);
            tx.commit();
        } catch (const Error &e) {
            // Steps committed earlier in the loop stay, so the message names `now`, not
            // outcome.from. The code is passed on for callers that tell errors apart by it.
            throw Error(u"%1 从第 %2 版升级到第 %3 版（%4）失败，数据库仍是第 %2 版：%5"_qs.arg(place(connection))
                            .arg(now)
                            .arg(step.version)
                            .arg(step.what, e.message()),
                        e.code());
        }
        outcome.to = step.version;
    }
    return outcome;
}

} // namespace db::migrations
