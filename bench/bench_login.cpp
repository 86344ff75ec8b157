// How long the login window takes to refuse a press: for a name with an account and a wrong password,
// and for a name without one.  The two should be alike, so that the time does not tell whether a
// name exists.  Usage: bench_login [RUNS]  (default 15 of each, interleaved)
#include "BenchSupport.h"

#include "Application.h"
#include "LoginWindow.h"
#include "db/Connection.h"
#include "db/Users.h"
#include "ui/Dialogs.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>

#include <cstdio>

using bench::fmt;
using bench::median;

namespace {

class Answers : public ui::DialogProvider {
public:
    ui::Answer show(QWidget *, const ui::Message &) override { return ui::Answer::Ok; }
    QString fileName(QWidget *, const ui::FileRequest &) override { return {}; }
};

double refuse(db::Connection &connection, const QString &name)
{
    LoginWindow login(connection); // a new window each time: the limit of three failures never applies
    login.show();
    login.userNameEdit->setText(name);
    login.passwordEdit->setText(QStringLiteral("not the password"));
    QElapsedTimer t;
    t.start();
    login.logInClicked();
    const double ms = double(t.nsecsElapsed()) / 1e6;
    if (login.failedAttempts() != 1)
        std::fprintf(stderr, "the login did not refuse\n");
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QsdApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 15;
    Answers answers;
    ui::setDialogProvider(&answers);
    QTemporaryDir dir;
    const QString key = QStringLiteral("bench-key");
    db::Connection connection;
    connection.open(bench::createDatabase(dir.path(), QStringLiteral("login.db"), key), key);
    // The cost of the admin tool's hashes.
    db::users::add(connection, QStringLiteral("王五"), QStringLiteral("right"), QStringLiteral("11111"));

    std::vector<double> known, unknown;
    for (int i = 0; i < runs; ++i) {
        known.push_back(refuse(connection, QStringLiteral("王五")));
        unknown.push_back(refuse(connection, QStringLiteral("nobody")));
    }
    std::printf("| refused login press (ms, %d of each) | min | median | max |\n|---|---|---|---|\n", runs);
    const auto row = [](const char *what, const std::vector<double> &v) {
        std::printf("| %s | %s | %s | %s |\n", what, qPrintable(fmt(*std::min_element(v.begin(), v.end()), 1)),
                    qPrintable(fmt(median(v), 1)), qPrintable(fmt(*std::max_element(v.begin(), v.end()), 1)));
    };
    row("known name, wrong password", known);
    row("unknown name", unknown);
    ui::setDialogProvider(nullptr);
    return 0;
}
