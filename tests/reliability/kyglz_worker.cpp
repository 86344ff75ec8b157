// One copy of the application saving, replacing and deleting research-manager questionnaires through
// the entry window, for the two-copies test.  Each operation is reported on one line:
//   <op> <unit> <version> ok|fail [<box text>|...]
// A line "stop" on its input ends it early, after the operation at hand: a test that needs it at work
// for as long as something else takes asks for many operations and stops it then.
#include "Gui.h"
#include "questionnaires/ResearchManagerForm.h"

#include "db/Connection.h"
#include "ui/Dialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTextStream>

#include <map>

#include <poll.h>
#include <unistd.h>

namespace {

// Answers every question with 是 and records every box, as a user reading them would.
class Recorder : public ui::DialogProvider {
public:
    QStringList boxes;
    ui::Answer show(QWidget *, const ui::Message &message) override
    {
        boxes << message.text;
        return message.buttons == ui::Buttons::Ok ? ui::Answer::Ok : ui::Answer::Yes;
    }
    QString fileName(QWidget *, const ui::FileRequest &) override { return {}; }
};

template <typename T>
T *control(QWidget *w, const QString &name)
{
    T *found = w->findChild<T *>(name);
    if (!found) {
        QTextStream(stderr) << "no control " << name << "\n";
        // Exit code 3 separates a missing control from the usage error, which returns 2.
        std::exit(3);
    }
    return found;
}

void fillAnswers(ResearchManagerForm &w, const QString &unit, int version)
{
    testsupport::answerResearchManager(&w, unit, u"v"_qs + QString::number(version));
}

} // namespace

namespace {

bool askedToStop()
{
    pollfd in{STDIN_FILENO, POLLIN, 0};
    if (poll(&in, 1, 0) <= 0 || !(in.revents & POLLIN))
        return false;
    char line[8] = {};
    return read(STDIN_FILENO, line, sizeof line - 1) > 0 && qstrncmp(line, "stop", 4) == 0;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 6) {
        QTextStream(stderr) << "usage: qsd_kyglz_worker DB KEY NAME OPERATIONS SEED\n";
        return 2;
    }
    db::Connection connection;
    connection.open(args[1], args[2]);
    const QString name = args[3];
    const int operations = args[4].toInt();
    QRandomGenerator random(args[5].toUInt());

    Recorder recorder;
    ui::setDialogProvider(&recorder);
    ResearchManagerForm w(connection);
    w.show();
    app.processEvents();

    QTextStream out(stdout);
    struct Stored {
        QString key;
        int version = 0;
    };
    std::map<QString, Stored> stored; // what this copy believes is in the file
    int next = 0;
    for (int i = 0; i < operations; ++i) {
        if (askedToStop())
            break;
        recorder.boxes.clear();
        const int pick = int(random.bounded(100));
        QString op, unit;
        int version = 1;
        if (stored.empty() || pick < 45) {
            op = u"save"_qs;
            unit = name + u'-' + QString::number(next++);
            w.cur_guid.clear();
            fillAnswers(w, unit, version);
            w.saveClicked();
        } else {
            auto it = stored.begin();
            std::advance(it, random.bounded(int(stored.size())));
            unit = it->first;
            w.cur_guid = it->second.key; // as loading it from the tree does
            if (pick < 75) {
                op = u"replace"_qs;
                version = it->second.version + 1;
                fillAnswers(w, unit, version);
                w.saveClicked();
            } else {
                op = u"delete"_qs;
                version = it->second.version;
                control<QPushButton>(&w, u"Button3"_qs)->click();
            }
        }
        app.processEvents();
        const bool failed = recorder.boxes.contains(u"保存问卷信息失败"_qs);
        if (!failed) {
            if (op == u"delete") {
                stored.erase(unit);
            } else {
                const db::RowSet rows =
                    connection.query(uR"(select "GUID" from tdc_kyglz where 单位名称 = $1)"_qs, {unit});
                stored[unit] = {rows.value(0, 0), version};
            }
        }
        out << op << ' ' << unit << ' ' << version << (failed ? " fail" : " ok");
        for (const QString &box : recorder.boxes)
            out << ' ' << box;
        out << '\n';
        out.flush();
    }
    out << "end\n";
    ui::setDialogProvider(nullptr);
    return 0;
}
