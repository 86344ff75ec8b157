#pragma once

#include "TempDatabase.h"

namespace analysisfixture {

// Rows of every kind with Chinese texts, typed texts with "|" and quotes, empty answers, a memo longer
// than a short string, and values no item explains (typed in another copy).
void fill(testsupport::TempDatabase &t);

// Answers a form reads otherwise than their bytes say: numbers with blanks, a sign, Chinese numerals, an
// exponent; dates without leading zeros, with a time, of no such day; items with blanks; bare 有/其它;
// a blank-only multi-choice; empty answers the form skips; project names with blanks around them.
void fillAwkward(testsupport::TempDatabase &t);

} // namespace analysisfixture
