#pragma once

#include <QApplication>

// No exception may cross Qt's event loop: whatever a handler lets through is shown in the standard
// error box and the application goes on.
class QsdApplication : public QApplication {
public:
    QsdApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};
