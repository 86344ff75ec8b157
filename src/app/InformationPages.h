#pragma once

#include <QDialog>

class QPushButton;
class QLabel;

// The introduction page: a letter to the respondents.
class IntroductionWindow : public QDialog {
    Q_OBJECT
public:
    explicit IntroductionWindow(QWidget *parent = nullptr);

    QPushButton *instructionsButton = nullptr; // "查看调查表说明"
    QLabel *Image1 = nullptr;

public slots:
    void instructionsClicked();
};

// The instruction page: how to use the application.
class InstructionWindow : public QDialog {
    Q_OBJECT
public:
    explicit InstructionWindow(QWidget *parent = nullptr);

    QPushButton *entryButton = nullptr; // "调查表录入"
    QLabel *Image1 = nullptr;

public slots:
    void entryClicked();
};
