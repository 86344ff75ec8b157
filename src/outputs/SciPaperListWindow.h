/*
 * Adds only a constructor to OutputListWindow, so the list's behaviour comes from that base class.
 */
#pragma once

#include "outputs/OutputListWindow.h"

// Papers in SCI-indexed journals (category 1).
class SciPaperListWindow : public outputs::OutputListWindow {
    Q_OBJECT
public:
    SciPaperListWindow(db::Connection &connection, std::function<QString()> currentCategory, QWidget *parent = nullptr);
};
