#pragma once

#include <QString>

namespace core {

// One field of a CSV line: as it stands, or quoted (inner quotes doubled) when it holds a comma, a
// quote or a line break.
inline QString csvField(const QString &value)
{
    if (!value.contains(u',') && !value.contains(u'"') && !value.contains(u'\n') && !value.contains(u'\r'))
        return value;
    QString quoted = value;
    quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

} // namespace core
