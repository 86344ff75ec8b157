#pragma once

#include <QString>

#include <stdexcept>
#include <string>

// The one family of the system's errors: the engine's (db::Error), a file's, a workbook's, a report's.
// Its message is written for the user and shown as it stands; windows catch it at their edge
// (ui::guarded) and show it in the standard error box.
namespace core {

class Error : public std::runtime_error {
public:
    explicit Error(const QString &message) : std::runtime_error(message.toStdString()) {}
    explicit Error(const std::string &message) : std::runtime_error(message) {}
    QString message() const { return QString::fromUtf8(what()); }
};

} // namespace core
