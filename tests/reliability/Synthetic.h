#pragma once

#include <QString>

namespace db {
class Connection;
}

namespace synthetic {

// Stored questionnaires made up for load: every column filled with short Chinese and ASCII texts,
// units shared by several questionnaires, as a year of typing would leave them.
struct Counts {
    int kyglz = 0;
    int flyxgz = 0;
    int xmfzr = 0;
    int ktccPerXmfzr = 0; // output rows of each performance questionnaire
};

// Appends the rows in one transaction.  `tag` goes into every unit and project name, so that two
// fills with different tags do not collide.
void fill(db::Connection &connection, const Counts &counts, const QString &tag = {});

} // namespace synthetic
