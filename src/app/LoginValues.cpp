/*
 * Process-wide login state, empty until LoginWindow fills it after a successful login.
 */
#include "LoginValues.h"

QString cur_user_id;
QString mayEnterCognition;
QString mayQuery;
QString mayEnterPerformance;
QString mayExport;
QString mayImport;
