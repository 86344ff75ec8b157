#pragma once

#include <QString>

namespace db::server {

// until every statement numbers its parameters
// A statement in the form the program wrote before its statements were valid on both engines ("?"
// parameters, main./temp. prefixes, bare GUID and Q1…Q25, LIKE ignoring ASCII case), rewritten token by
// token into PostgreSQL's; `parameters` receives the count.  Goes with kStatementsAsWritten.
QString fromOlderForm(const QString &sql, int *parameters = nullptr);

} // namespace db::server
