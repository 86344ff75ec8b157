#pragma once

#include <QDialog>

class QTextBrowser;

// The user guide (docs/用户手册.md, compiled into the program), shown rendered.
class ManualWindow : public QDialog {
    Q_OBJECT
public:
    explicit ManualWindow(QWidget *parent = nullptr);

    // The guide's Markdown as the program carries it.
    static QString markdown();

    QTextBrowser *text = nullptr;
};
