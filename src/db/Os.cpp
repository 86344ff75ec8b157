/*
 * Wraps a few POSIX calls in Qt types: creating a private file, reading permission bits, and
 * silencing terminal echo for the lifetime of an object, which holds the earlier settings until
 * its destructor puts them back.
 */
#include "db/Os.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace db::os {

QString createOwnerOnlyFile(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    // The umask may have taken bits away: set the mode itself.
    if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0) {
        // Read before close and unlink, since either may overwrite errno.
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        ::unlink(name.constData());
        return why;
    }
    ::close(fd);
    return {};
}

int fileMode(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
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
    // Copied before ECHO is cleared, so the destructor restores the mode as it was found; m_saved
    // stays null when input is no terminal.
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

} // namespace db::os
