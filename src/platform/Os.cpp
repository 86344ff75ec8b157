/*
 * Wraps system calls and turns their failures into return values. The functions that create, link
 * or rename give an empty string on success and an error text otherwise, while fileStatus and
 * openForReading fill a FileStatus through the helpers failed and described, so both report alike.
 * Paths go through QFile::encodeName before a system call sees them. Only NoInputEcho keeps state
 * between calls: the terminal mode that its destructor puts back.
 */
#include "platform/Os.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace platform {

QString createOwnerOnlyFile(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    // O_EXCL makes the call fail when the name exists, even as a dangling link, so the unlink
    // below can only concern a file made here.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    // The umask may have taken bits away: set the mode itself.
    if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0) {
        // The text is taken before close and unlink, since either may overwrite errno.
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        ::unlink(name.constData());
        return why;
    }
    ::close(fd);
    return {};
}

bool syncFile(int fd)
{
    return fd >= 0 && ::fsync(fd) == 0;
}

QString makeOwnerOnlyFolder(const QString &path)
{
    // A folder that already exists is accepted with the mode it has; only a new one gets 0700.
    if (QFileInfo(path).isDir())
        return {};
    const QString parent = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(parent))
        return QStringLiteral("无法创建文件夹 %1").arg(parent);
    const QByteArray name = QFile::encodeName(path);
    if (::mkdir(name.constData(), S_IRWXU) != 0) {
        // EEXIST also arises when a plain file has the name; that case falls through to the error
        // text.
        if (errno == EEXIST && QFileInfo(path).isDir())
            return {}; // another copy made it meanwhile
        return QString::fromLocal8Bit(std::strerror(errno));
    }
    // The umask may have taken bits away: set the mode itself.
    if (::chmod(name.constData(), S_IRWXU) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    return {};
}

QString loginName()
{
    const uid_t uid = ::getuid();
    // The entry lies in storage that a later getpwuid call may overwrite, so the name is copied
    // into a QString at once. An empty name counts as no entry.
    if (const passwd *entry = ::getpwuid(uid); entry && entry->pw_name && *entry->pw_name)
        return QString::fromLocal8Bit(entry->pw_name);
    return QString::number(uid);
}

int fileMode(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    // The mask drops the file type and keeps the permission, set-ID and sticky bits: a regular
    // file's 0100600 becomes 0600.
    return int(st.st_mode & 07777);
}

bool inputIsTerminal()
{
    return ::isatty(STDIN_FILENO) == 1;
}

struct NoInputEcho::Saved {
    termios mode;
};

NoInputEcho::NoInputEcho()
{
    termios mode{};
    if (!inputIsTerminal() || ::tcgetattr(STDIN_FILENO, &mode) != 0)
        return;
    // The copy is made before ECHO is cleared, so it holds the mode to return to. On the early
    // return above, m_saved stays null and the destructor leaves the terminal alone.
    m_saved = new Saved{mode};
    mode.c_lflag &= ~tcflag_t(ECHO);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &mode);
}

NoInputEcho::~NoInputEcho()
{
    if (m_saved) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &m_saved->mode);
        delete m_saved;
    }
}

namespace {

// Takes the error number as an argument, so callers must pass errno before another call can change
// it. Kind and size keep their defaults and mean nothing here.
FileStatus failed(int error)
{
    FileStatus s;
    switch (error) {
    case ENOENT:
    // A part of the path before the last is no folder, so nothing can exist at the path either.
    case ENOTDIR:
        s.error = FileError::NotFound;
        break;
    case EACCES:
    case EPERM:
        s.error = FileError::NoPermission;
        break;
    default:
        s.error = FileError::Other;
    }
    s.errorText = QString::fromLocal8Bit(std::strerror(error));
    return s;
}

FileStatus described(const struct stat &st)
{
    FileStatus s;
    // The callers use stat and fstat, which follow links, so a link appears here as the kind of
    // its target.
    s.kind = S_ISREG(st.st_mode) ? FileKind::Regular : S_ISDIR(st.st_mode) ? FileKind::Directory : FileKind::Other;
    s.size = qint64(st.st_size);
    return s;
}

} // namespace

FileStatus fileStatus(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return failed(errno);
    return described(st);
}

OpenedFile openForReading(const QString &path)
{
    OpenedFile r;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        r.status = failed(errno);
        return r;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        r.status = failed(errno);
        ::close(fd);
        return r;
    }
    // Folders and devices are not turned away here, so a caller that wants a regular file must
    // look at status.kind, not just at the file pointer.
    r.status = described(st);
    // On success the stream owns fd and fclose will close it; on failure fd still belongs to this
    // function.
    r.file = ::fdopen(fd, "rb");
    if (!r.file) {
        r.status = failed(errno);
        ::close(fd);
    }
    return r;
}

QString writeTargetProblem(const QString &path)
{
    struct stat st {};
    // Not there (or not visible): the write itself says why it fails, if it does.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    // lstat looks at the link itself; with stat this test could never be true.
    if (S_ISLNK(st.st_mode))
        return QStringLiteral("“%1”是符号链接，为免改写它所指向的文件，不写入；请另选一个文件名").arg(path);
    if (S_ISDIR(st.st_mode))
        return QStringLiteral("“%1”是文件夹，不能写入；请给出文件名").arg(path);
    if (!S_ISREG(st.st_mode))
        return QStringLiteral("“%1”不是普通文件（而是设备、管道或套接字），不能写入；请另选一个文件名").arg(path);
    return {};
}

QString writeFailure(int error, const QString &path, const QString &fallback)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("磁盘已满，请腾出空间后再试");
    case EFBIG:
        return QStringLiteral("文件超过了系统允许的大小");
    case EROFS:
        return QStringLiteral("磁盘是只读的，不能写入");
    case EACCES:
    case EPERM:
        return QStringLiteral("没有写入的权限");
    case EIO:
        return QStringLiteral("磁盘读写出错");
    default:
        break;
    }
    // A file system with less than a block left is full, whatever the error said.
    const QStorageInfo disk(QFileInfo(path).absolutePath());
    // Reached only for numbers not listed above. With error 0 and 10000 bytes left, below the
    // limit of 65536, the answer is a full disk; a negative count means the space is unknown and
    // is passed over.
    if (disk.isValid() && disk.isReady() && disk.bytesAvailable() >= 0 && disk.bytesAvailable() < 64 * 1024)
        return QStringLiteral("磁盘已满，请腾出空间后再试");
    if (error != 0)
        return QString::fromLocal8Bit(std::strerror(error));
    return fallback;
}

QString hardLink(const QString &from, const QString &to)
{
    // Unlike replaceFile, link fails when the new name exists. Both need the two paths on one file
    // system.
    if (::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    return {};
}

QString replaceFile(const QString &from, const QString &to)
{
    // POSIX rename replaces the target atomically.
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    return {};
}

} // namespace platform
