#pragma once

#include "TempDatabase.h"

#include <QStringList>

namespace catalogue {
struct Question;
}

// Complete questionnaires with awkward but valid texts, and values planted that a form would refuse.
namespace checksfixture {

// A value every check passes: the first item (with a text where it carries one), a number, a year, a
// date, `text` for a free text.
QString validValue(const catalogue::Question &q, const QString &text = QStringLiteral("甲"));

// Stores the fixture; returns the planted values, one line each as the checks list them
// (table|subject|column|value|rule), in the checks' order.
QStringList plant(testsupport::TempDatabase &d);

} // namespace checksfixture
