#pragma once

#include <QString>

#include <cstdio>

// The few calls into the operating system that Qt does not cover: file modes, terminal echo, opening a
// file only if it is a regular one, replacing a file in one step.  Everything else uses Qt's portable
// forms; a build for another system changes this file's .cpp and nothing else.
namespace platform {

// Creates a new, empty file that only its owner may read and write, whatever the process's umask.
// Refuses an existing file.  Empty text on success, else why not.
QString createOwnerOnlyFile(const QString &path);

// Writes what was written to the open file `fd` through to the disk.  False on failure.
bool syncFile(int fd);

// Creates a folder only its owner may enter (0700, whatever the umask), with any missing parents (those
// with the usual mode).  Empty text on success or when it exists already, else why not.
QString makeOwnerOnlyFolder(const QString &path);

// The name of the user the process runs as, from the system's user database; the user's number when
// it has no entry there.
QString loginName();

// Permission bits of a file (e.g. 0600), or -1 when it cannot be read.
int fileMode(const QString &path);

bool inputIsTerminal();

// While it lives, standard input's terminal does not echo what is typed (nothing when it is no terminal).
class NoInputEcho {
public:
    NoInputEcho();
    ~NoInputEcho();
    NoInputEcho(const NoInputEcho &) = delete;
    NoInputEcho &operator=(const NoInputEcho &) = delete;

private:
    struct Saved;
    Saved *m_saved = nullptr;
};

enum class FileKind { Regular, Directory, Other };
enum class FileError { None, NotFound, NoPermission, Other };

struct FileStatus {
    FileError error = FileError::None;
    QString errorText; // the system's words, when error is set
    FileKind kind = FileKind::Other;
    qint64 size = 0;
};

FileStatus fileStatus(const QString &path);

// Opens a file for reading without waiting for a pipe's writer or taking a terminal; `status` describes
// the file actually opened (it may have been replaced since an earlier look).  The caller closes it.
struct OpenedFile {
    std::FILE *file = nullptr;
    FileStatus status;
};
OpenedFile openForReading(const QString &path);

// Why a file may not be written at `path`, as a message for the user; empty when nothing is there yet or
// it is a regular file.  A symbolic link is refused (writing would replace the file it points to,
// wherever that is), and so are a folder, a device, a pipe and a socket, which a writer would replace
// by a regular file.  Every writer asks this before it writes.
QString writeTargetProblem(const QString &path);

// Why a write failed, in words, from the system's error number (read right after the failed call) and,
// when that tells nothing, the free space left where `path` lies: Qt's own text for a full disk is at
// times only "Unknown error".  `fallback` is that text, used when neither says more.
QString writeFailure(int error, const QString &path, const QString &fallback);

// A second name `to` for the existing file `from` (a hard link).  Empty text on success, else why not.
QString hardLink(const QString &from, const QString &to);

// Renames `from` to `to`, replacing `to` in one step if it exists.  Empty text on success, else why not.
QString replaceFile(const QString &from, const QString &to);

} // namespace platform
