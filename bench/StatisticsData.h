#pragma once

namespace db {
class Connection;
}

namespace bench {

// Questionnaires answered as people answer them: every choice one of its items (skewed towards the
// first ones), multi-choices ticked by the form's rules, "其它(…)" with texts, numbers in plausible
// ranges with an occasional non-number, and 0 to 6 outputs per project.  Seeded, so runs compare.
void fillAnswered(db::Connection &connection, int perKind, unsigned seed = 1);

} // namespace bench
