#pragma once

#include <QStringList>

namespace db {
struct Settings;
}

// qsd-admin compare A B [--key-a] [--key-b] [--output FILE.csv|FILE.xls]
int runCompare(const QStringList &args, const db::Settings &settings);
