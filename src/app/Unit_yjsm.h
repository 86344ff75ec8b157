#pragma once

#include <QDialog>

class QPushButton;
class QLabel;

// The introduction page: a letter to the respondents.
class Tfrm_yjsm : public QDialog {
    Q_OBJECT
public:
    explicit Tfrm_yjsm(QWidget *parent = nullptr);

    QPushButton *Button1 = nullptr; // "查看调查表说明"
    QLabel *Image1 = nullptr;

public slots:
    void Button1Click();
};

// The instruction page: how to use the application.
class TFrm_yjsm1 : public QDialog {
    Q_OBJECT
public:
    explicit TFrm_yjsm1(QWidget *parent = nullptr);

    QPushButton *Button1 = nullptr; // "调查表录入"
    QLabel *Image1 = nullptr;

public slots:
    void Button1Click();
};
