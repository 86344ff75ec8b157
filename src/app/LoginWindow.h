#pragma once

#include <QWidget>

class QLineEdit;
class QPushButton;

namespace db {
class Connection;
}

// The login window: the application's main window, whose closing ends the application.
class LoginWindow : public QWidget {
    Q_OBJECT
public:
    explicit LoginWindow(db::Connection &connection, QWidget *parent = nullptr);

    int failedAttempts() const { return m_failed; }

    QLineEdit *userNameEdit = nullptr; // user name
    QLineEdit *passwordEdit = nullptr; // password
    QPushButton *loginButton = nullptr;
    QPushButton *exitButton = nullptr;

public slots:
    void logInClicked();
    void exitClicked();
    void userNameLeft();

signals:
    // The login window has closed: the application ends.
    void applicationEnds();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void loggedIn();
    // On a server the name and password are a login role's: the server checks them.
    void logInToServer();
    void wrongLogin();

    db::Connection &m_connection;
    int m_failed = 0;
    bool m_ended = false;
    class QLabel *m_banner = nullptr;
    class QLabel *m_background = nullptr;
};
