#pragma once

#include <QString>

#include <stdexcept>
#include <string>

// The base of the errors the program throws itself: the engine's (db::Error), a workbook's, an analysis
// file's, double entry's.  Its message is shown to the user as it stands: the program's own Chinese words,
// or the engine's text, with its meaning in front for the causes a user can act on.  A window reports it
// with its own caption (ui::failure), or ui::guarded shows it in the standard error box.
namespace core {

class Error : public std::runtime_error {
public:
    explicit Error(const QString &message) : std::runtime_error(message.toStdString()) {}
    explicit Error(const std::string &message) : std::runtime_error(message) {}
    QString message() const { return QString::fromUtf8(what()); }
};

} // namespace core
