#pragma once

#include "TempDatabase.h"

#include <QStringList>

// Complete questionnaires with awkward but valid texts, and values planted that a form would refuse.
namespace checksfixture {

// Stores the fixture; returns the planted values, one line each as the checks list them
// (table|subject|column|value|rule), in the checks' order.
QStringList plant(testsupport::TempDatabase &d);

} // namespace checksfixture
