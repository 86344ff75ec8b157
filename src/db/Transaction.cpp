#include "db/Transaction.h"

#include "db/Connection.h"

namespace db {

namespace {

// Every station's write takes this one lock of the server's database for its transaction, as a write
// on the local file takes the file's: writes follow one another, so a save by replacement or a merge
// that has checked what it replaces under the lock replaces exactly that, and nothing else can
// interleave (the lock waits at most the connection's lock timeout).
// The lock is a row only the database's owner may lock, taken through its function (see the server's
// rules), so that no role outside the program can hold it.
constexpr const char *kServerWriteLock = "select qsd_write_lock()";

} // namespace

Transaction::Transaction(Connection &connection, Mode mode) : m_connection(connection)
{
    if (m_connection.isServer()) {
        // Reads see one state of the database, as on the local file.
        if (mode != Mode::Write) {
            m_connection.execScript(mode == Mode::Read ? QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ")
                                                       : QStringLiteral("BEGIN ISOLATION LEVEL READ COMMITTED"));
            return;
        }
        // The beginning and the lock in one round trip.
        try {
            m_connection.execScript(u"BEGIN ISOLATION LEVEL READ COMMITTED; "_qs
                                    + QString::fromLatin1(kServerWriteLock));
            m_connection.writeLockTaken();
        } catch (const Error &) {
            rollback();
            throw;
        }
        return;
    }
    m_connection.execScript(mode == Mode::Read ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE"));
}

void Transaction::rollback()
{
    m_done = true;
    if (m_connection.isServer() && !m_connection.isOpen())
        return; // the server dropped the connection, and with it the transaction
    try {
        m_connection.execScript(QStringLiteral("ROLLBACK"));
    } catch (const Error &) {
        // The engine may have rolled back already (a full disk, a lost server); nothing more to undo.
    }
}

Transaction::~Transaction()
{
    if (!m_done)
        rollback();
}

void Transaction::commit()
{
    m_connection.execScript(QStringLiteral("COMMIT"));
    m_done = true;
}

} // namespace db
