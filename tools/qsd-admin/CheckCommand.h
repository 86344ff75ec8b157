#pragma once

#include <QStringList>

namespace db {
struct Settings;
}

namespace admin {

// qsd-admin check [FILTERS] [--csv FILE]: every stored answer that fails its question's rules.
int checkCommand(QStringList args, const db::Settings &settings);
QString checkUsage();

} // namespace admin
