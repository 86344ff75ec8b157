/*
 * Declares the list window for category 2 papers, leaving everything but construction to the
 * shared base class.
 */
#pragma once

#include "outputs/OutputListWindow.h"

// Papers in statistics-source journals (category 2).
class JournalPaperListWindow : public outputs::OutputListWindow {
    Q_OBJECT
public:
    JournalPaperListWindow(db::Connection &connection, std::function<QString()> currentCategory,
                           QWidget *parent = nullptr);
};
