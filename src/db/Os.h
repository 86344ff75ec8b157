#pragma once

#include <QString>

// The few calls into the operating system that Qt does not cover: file modes and terminal echo.
namespace db::os {

// Creates a new, empty file that only its owner may read and write, whatever the process's umask.
// Refuses an existing file.  Empty text on success, else why not.
QString createOwnerOnlyFile(const QString &path);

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

} // namespace db::os
