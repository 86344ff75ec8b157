#pragma once

#include <QStringList>

namespace db {
struct Settings;
}

namespace admin {

// qsd-admin check [FILTERS] [--csv FILE]: every stored answer that fails its question's rules.
int checkCommand(QStringList args, const db::Settings &settings);
// qsd-admin queries [--status S] [--csv FILE]: the queries on answers, as the window lists them.
int queriesCommand(QStringList args, const db::Settings &settings);
QString checkUsage();

} // namespace admin
