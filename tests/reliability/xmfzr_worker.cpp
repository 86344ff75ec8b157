// One copy of the application with a performance questionnaire open: types three books into its output
// list, says "ready <rows in its working copy>", and saves when a line arrives on standard input.
// Every box shown is reported, one per line, then "end".
#include "Gui.h"

#include "db/Connection.h"
#include "questionnaires/PerformanceForm.h"
#include "ui/Dialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTextStream>

#include <cstdio>
#include <iostream>
#include <string>

namespace {

// Answers every question with 是 and records every box.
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
T *control(QWidget *w, const char *name)
{
    T *found = w->findChild<T *>(QString::fromLatin1(name));
    if (!found) {
        std::fprintf(stderr, "no control %s\n", name);
        std::exit(3);
    }
    return found;
}

// Every field the save checks, valid.
void fillValid(QWidget *w, const QString &project)
{
    auto set = [&](const char *name, const QString &text) { control<QLineEdit>(w, name)->setText(text); };
    set("Edit1", project);
    set("Edit2", u"BJ-001"_qs);
    set("Edit4", u"张三"_qs);
    set("Edit6", u"2005"_qs);
    for (const char *c : {"ComboBox1", "ComboBox2", "ComboBox3",  "ComboBox4",  "ComboBox5",  "ComboBox6",  "ComboBox7",
                          "ComboBox8", "ComboBox9", "ComboBox10", "ComboBox11", "ComboBox12", "ComboBox13", "dwxz",
                          "dwjb",      "q1",        "qq4",        "qq5",        "qq6",        "qq7",        "qq8"})
        control<QComboBox>(w, c)->setCurrentIndex(0);
    control<QComboBox>(w, "ComboBox14")->setCurrentIndex(3);
    set("Edit5", u"10"_qs);
    set("dwmc", u"澄岳医院"_qs);
    set("Edit7", u"12"_qs);
    set("q2a", u"10"_qs);
    set("q2d", u"10"_qs);
    set("q3a", u"2"_qs);
    set("q3e", u"2"_qs);
    for (const char *b : {"CheckBox1", "CheckBox4", "CheckBox12", "CheckBox5"})
        control<QCheckBox>(w, b)->setChecked(true);
}

// Types one book into the list window of edited books that is open, saves it and closes the list.
void typeBook(QWidget *list, int n)
{
    auto type = [&](const char *name, const QString &text) {
        QLineEdit *e = control<QLineEdit>(list, name);
        testsupport::focusTo(e);
        testsupport::typeText(e, text);
    };
    type("Edit2", u"临床著作%1"_qs.arg(n));
    type("Edit3", u"人民卫生出版社"_qs);
    type("Edit6", u"200%1"_qs.arg(n));
    type("Edit4", QString::number(100 * n));
    control<QComboBox>(list, "ComboBox1")->setCurrentIndex(1);
    control<QAbstractButton>(list, "btn_save")->click();
    control<QAbstractButton>(list, "btn_exit")->click();
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: qsd_xmfzr_worker DB KEY PROJECT\n");
        return 2;
    }
    db::Connection connection;
    connection.open(args[1], args[2]);
    Recorder recorder;
    ui::setDialogProvider(&recorder);
    PerformanceForm w(connection);
    if (!testsupport::showActive(&w))
        return 3;
    fillValid(&w, args[3]);
    for (int n = 1; n <= 3; ++n) {
        testsupport::whenModal([n](QWidget *list) { typeBook(list, n); }, &w);
        control<QAbstractButton>(&w, "SpeedButton3")->click(); // the list of books edited in chief
    }
    QTextStream out(stdout);
    out << "ready " << connection.query(u"select count(*) from tdc_ktcc_temp"_qs).value(0, 0) << '\n';
    out.flush();
    std::string line;
    std::getline(std::cin, line);
    control<QAbstractButton>(&w, "Button1")->click();
    app.processEvents();
    for (const QString &box : recorder.boxes)
        out << box << '\n';
    out << "end\n";
    ui::setDialogProvider(nullptr);
    return 0;
}
