#pragma once

#include <QString>

// The login values, set once by a successful login and read for the rest of the run.
extern QString cur_user_id;
extern QString cur_priv_1; // research-manager questionnaire entry
extern QString cur_priv_2; // both queries
extern QString cur_priv_3; // performance questionnaire entry
extern QString cur_priv_4; // export
extern QString cur_priv_5; // import

// A right is granted exactly when its flag is the text "1".
inline bool granted(const QString &flag)
{
    return flag == u"1";
}
