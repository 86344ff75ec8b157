#pragma once

#include "catalogue/Catalogue.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <vector>

namespace db {
class Connection;
}

// The record of verifications: which stored questionnaire was typed a second time, by whom and when,
// and which fields the two typings disagreed on.  Two tables of their own, made when a connection first
// needs them, so that files made before double entry work as they are.
namespace doubleentry {

// Creates tdc_verification and tdc_verification_field when missing; nothing else is touched.
void ensureVerificationTables(db::Connection &connection);

struct FieldChoice {
    QString column;
    QString first;  // as stored before
    QString second; // as typed again
    QString chosen; // what was stored
};

struct VerificationRecord {
    catalogue::Kind kind = catalogue::Kind::ResearchManager;
    QString guid; // the stored questionnaire's key
    QString key;  // unit name, unit name and fill date, or project name
    QString user;
    QDateTime at;
    std::vector<FieldChoice> fields; // the fields that differed
};

// Writes one verification with its fields; runs inside the caller's transaction (the questionnaire is
// stored in the same one).  Returns its id.  Throws db::Error.
qint64 recordVerification(db::Connection &connection, const VerificationRecord &record);

// The table a kind's questionnaires are kept in, and the key text of one of its rows.
QString tableOf(catalogue::Kind kind);
QString questionnaireKey(catalogue::Kind kind, const QString &unitOrProject, const QString &filled);

struct KindStatus {
    catalogue::Kind kind = catalogue::Kind::ResearchManager;
    int verified = 0, unverified = 0;
    int verifications = 0; // all recorded, also of questionnaires replaced since
};
struct FieldErrors {
    catalogue::Kind kind = catalogue::Kind::ResearchManager;
    QString column, number, label;
    int count = 0;         // verifications in which the two typings differed here
    int verifications = 0; // of this kind
};
struct UnverifiedQuestionnaire {
    catalogue::Kind kind = catalogue::Kind::ResearchManager;
    QString guid, key, filled;
};
struct VerificationStatus {
    std::vector<KindStatus> kinds;                   // research-manager, non-stakeholder, performance
    std::vector<FieldErrors> fields;                 // most often wrong first
    std::vector<UnverifiedQuestionnaire> unverified; // by kind, then key
};

// A questionnaire counts as verified while its stored row is the one that was verified: saving it
// again in its window replaces the row and makes it unverified.  Throws db::Error.
VerificationStatus readVerificationStatus(db::Connection &connection);
bool isVerified(db::Connection &connection, catalogue::Kind kind, const QString &guid);

// The status as one table (for the window's save and CSV/.xls).
QStringList statusHeader();
std::vector<QStringList> statusRows(const VerificationStatus &status);

} // namespace doubleentry
