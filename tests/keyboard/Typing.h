#pragma once

#include "KeyScript.h"

#include <QString>
#include <QStringList>

#include <vector>

// A paper questionnaire as a clerk types it: the keys, for 回车跳到下一项 on or off, and what the
// stored row must then hold.
namespace typing {

struct Box {
    QString text;
    bool yes; // 是 to a question, OK to a notice
};

struct Form {
    testsupport::KeyScript keys;
    std::vector<Box> boxes;                       // the message boxes on the way, in order
    std::vector<std::pair<QString, QString>> row; // column, value stored
    int outputs = 0;                              // rows of tdc_ktcc
};

// The performance questionnaire of one project leader with ten outputs in seven lists.
void performance(Form &form, bool enterMovesOn);
// The research-manager questionnaire of one unit.
void researchManager(Form &form, bool enterMovesOn);

} // namespace typing
