#pragma once

#include "TempDatabase.h"

namespace analysisfixture {

// Rows of every kind with Chinese texts, typed texts with "|" and quotes, empty answers, a memo longer
// than a short string, and values no item explains (typed in another copy).
void fill(testsupport::TempDatabase &t);

} // namespace analysisfixture
