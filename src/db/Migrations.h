#pragma once

#include "db/Connection.h"

#include <QString>

#include <functional>
#include <vector>

// The layout of the database carries a version: the file's `PRAGMA user_version`, the server's one-row
// table tdc_schema_version.  A program reads and writes one version; an older database is brought up to
// it by ordered steps, a newer one is refused, so that no program ever writes a layout it does not know.
//
// Version 1 is the layout of the eight tables of the survey.  Files made before versions were counted
// carry user_version 0: with their tables present they are version 1 as they stand, and the first
// upgrade only writes the number.  The tables of the audit trail, the import's undo and the double
// entry are no part of a version on the file: they are made at their first use, as they always were
// (an older file without them gets them then); a server has them from its set-up.
namespace db::migrations {

// The version this program reads and writes: the last step's.
inline constexpr int kCurrentVersion = 2;

struct Step {
    int version = 0; // the version the database has after the step
    QString what;    // what it changes, in words for the administrator
    // The change, on either engine.  It runs in the step's own transaction, together with the new
    // version number: a step that fails leaves the database as it was before it.
    std::function<void(Connection &)> apply;
};

// The program's steps, in order of their versions.  Version 2 adds the queries on answers.  A change of
// the layout is a new step here with the next version, kCurrentVersion raised to it, schema::create
// making the new layout (with its number), the new columns' questions given that version
// (catalogue::Question::sinceVersion, so that a workbook of the version before still imports), and a test
// that the file of the version before (tests/db/fixtures, made by make_layout_fixture before the change)
// opens with nothing lost.  The server's rules are no step: `qsd-admin upgrade` applies them again every
// time, since they are this program's functions and grants (the write lock a step takes among them) and
// a database set up before them has the same layout.
const std::vector<Step> &steps();
// The version a list of steps leads to (1 for none).
int versionAfter(const std::vector<Step> &steps);

// The database's version: 1 for a database of this system made before versions, 0 for an empty one.
int storedVersion(Connection &connection);

// Refused when a database is of a version this program does not know.
class VersionError : public Error {
public:
    VersionError(const QString &message, int stored, int program);
    int stored() const { return m_stored; }
    int program() const { return m_program; }

private:
    int m_stored;
    int m_program;
};

// Throws VersionError when the database is newer than `program`.  Every opening of a connection runs
// this with the program's version.
void refuseNewer(Connection &connection, int program = kCurrentVersion);
// Throws VersionError when the database is older than `program` (a server, which only its
// administrator's upgrade may change).
void refuseOlder(Connection &connection, int program = kCurrentVersion);

// Writes the version number: the file's header, the server's table (made if missing, readable by
// every role).  Inside the caller's transaction when there is one.
void writeVersion(Connection &connection, int version);

struct Outcome {
    int from = 0;
    int to = 0;
    bool changed() const { return from != to; }
};

// Brings the database up to the version `steps` lead to: marks an unnumbered database of this system
// as version 1, then runs each step it lacks, in order, each in one write transaction that also writes
// the step's version.  `beforeSteps` runs once before the first step (the file's backup) and not at all
// when there is none to run.  Two copies upgrading at once: the second finds the steps done under the
// write lock and skips them.  An empty database is left alone.  Throws VersionError for a newer
// database, db::Error for a failed step (with the step's version and words).
Outcome upgrade(Connection &connection, const std::function<void()> &beforeSteps = {},
                const std::vector<Step> &steps = migrations::steps());

} // namespace db::migrations
