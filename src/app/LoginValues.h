#pragma once

#include <QString>

// The login values, set once by a successful login and read for the rest of the run.
extern QString cur_user_id;
extern QString mayEnterCognition;   // cur_priv_1: entry of both cognition questionnaires
extern QString mayQuery;            // cur_priv_2: the queries, statistics and checks
extern QString mayEnterPerformance; // cur_priv_3: entry of the performance questionnaire
extern QString mayExport;           // cur_priv_4: export
extern QString mayImport;           // cur_priv_5: import

// A right is granted exactly when its flag is the text "1".
inline bool granted(const QString &flag)
{
    return flag == u"1";
}
