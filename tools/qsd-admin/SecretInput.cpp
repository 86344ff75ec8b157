/*
 * Reads a secret line byte for byte, with the echo off for no longer than the read lasts.
 */
#include "SecretInput.h"

#include "platform/Os.h"

#include <QByteArray>

#include <cstdio>
#include <iostream>
#include <string>

namespace admin {

bool readSecretLine(const char *prompt, QString &text)
{
    const bool tty = platform::inputIsTerminal();
    if (tty) {
        std::fputs(prompt, stderr);
        std::fflush(stderr);
    }
    std::string line;
    bool ok = false;
    {
        const platform::NoInputEcho quiet;
        ok = bool(std::getline(std::cin, line));
    }
    if (tty)
        std::fputc('\n', stderr);
    // Input with CR LF line ends leaves its CR here, which would become part of the key.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    text = QString::fromLocal8Bit(QByteArray(line.data(), qsizetype(line.size())));
    return ok || !line.empty();
}

} // namespace admin
