#pragma once

#include "outputs/OutputListWindow.h"

// Books and textbooks, as chief or contributing editor (categories 3 to 6, from cur_dm).
class BookListWindow : public outputs::OutputListWindow {
    Q_OBJECT
public:
    BookListWindow(db::Connection &connection, std::function<QString()> currentCategory, QWidget *parent = nullptr);
};
