#pragma once

#include "TempDatabase.h"

#include <QString>
#include <QStringList>

namespace fixtures {

// Two typings of the same papers with known differences in every kind of field, and the differences
// a sound comparison lists for them: "kind/key/change/dm/xh/column/A/B".
void fillFirst(db::Connection &connection);
void fillSecond(db::Connection &connection);
QStringList expectedDifferences(bool withNonStakeholder);

// The rows of a comparison in that form.
QStringList projected(const std::vector<QStringList> &reportRows);

} // namespace fixtures
