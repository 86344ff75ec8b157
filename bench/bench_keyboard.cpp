// Entry speed at the keyboard: a performance questionnaire with 10 outputs and a research-manager
// questionnaire typed through the real windows from a script of keys alone, with 回车跳到下一项 on and
// off.  Reports, per form, the keys beyond the answers' own characters (moves, Enter/Tab, shortcuts, one
// key for each message box) and the time of the whole window action (median of the runs).
// Usage: bench_keyboard [RUNS]
#include "BenchSupport.h"
#include "Gui.h"
#include "TempDatabase.h"
#include "Typing.h"

#include "Startup.h"
#include "db/Connection.h"
#include "db/RowSet.h"
#include "questionnaires/PerformanceForm.h"
#include "questionnaires/ResearchManagerForm.h"
#include "ui/Dialogs.h"
#include "ui/KeyboardEntry.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <memory>

namespace {

// Answers every box as the script says and counts it: a clerk answers each with one key.
class Boxes : public ui::DialogProvider {
public:
    int shown = 0;
    QStringList texts;
    ui::Answer show(QWidget *, const ui::Message &m) override
    {
        ++shown;
        texts << m.text;
        return m.buttons == ui::Buttons::Ok ? ui::Answer::Ok : ui::Answer::Yes;
    }
    QString fileName(QWidget *, const ui::FileRequest &) override { return {}; }
};

struct Figures {
    int answers = 0, others = 0, boxes = 0;
    std::vector<double> ms;
    bool stored = true;
    QString problem;
};

template <typename Window>
void typeOnce(bool on, void (*script)(typing::Form &, bool), const QString &table, Figures &fig)
{
    ui::setEnterMovesOn(on);
    testsupport::TempDatabase db;
    Boxes boxes;
    ui::DialogProvider *before = ui::setDialogProvider(&boxes);
    typing::Form form;
    script(form, on);
    QElapsedTimer clock;
    clock.start();
    {
        Window w(db.connection());
        if (!testsupport::showActive(&w))
            fig.problem = u"window not active"_qs;
        const bool sent = form.keys.run(20000);
        fig.ms.push_back(double(clock.nsecsElapsed()) / 1e6);
        if (!sent)
            fig.problem =
                u"keys stopped at key %1: %2"_qs.arg(form.keys.trail().size())
                    .arg(form.keys.trail().mid(std::max<qsizetype>(0, form.keys.trail().size() - 40)).join(u' '));
        // A list left open by a script that went wrong is closed, so that the window can go.
        while (QWidget *modal = QApplication::activeModalWidget())
            modal->hide();
    }
    ui::setDialogProvider(before);
    fig.answers = form.keys.answerKeys();
    fig.others = form.keys.otherKeys();
    fig.boxes = boxes.shown;
    const db::RowSet rows = db.connection().query(u"select * from "_qs + table);
    bool ok = rows.rowCount() == 1;
    for (const auto &[column, value] : form.row)
        ok = ok && rows.value(0, column) == value;
    if (form.outputs > 0)
        ok = ok && db.connection().query(u"select * from tdc_ktcc"_qs).rowCount() == form.outputs;
    if (!ok) {
        fig.stored = false;
        if (fig.problem.isEmpty())
            fig.problem = u"stored row differs; boxes: "_qs + boxes.texts.join(u" / ") + u"; keys went to "_qs
                          + form.keys.trail().mid(qEnvironmentVariableIntValue("TRAIL_FROM"), 60).join(u' ');
    }
}

void report(const char *name, bool on, const Figures &f)
{
    const int beyond = f.others + f.boxes;
    std::printf("| %s | %s | %d | %d | %d | %d | %.2f | %s |%s\n", name, on ? "on" : "off", f.answers, f.others,
                f.boxes, beyond, double(beyond) / f.answers, bench::fmt(bench::median(f.ms)).toUtf8().constData(),
                f.stored ? "" : qPrintable(u" FAILED: "_qs + f.problem));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    prepareApplication();
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    std::printf("Keys beyond the answers' characters and time per form, %d runs (median), offscreen.\n\n", runs);
    std::printf("| form | 回车跳到下一项 | answer characters | other keys | message boxes | keys beyond the answers | "
                "per answer character | whole form (ms) |\n|---|---|---|---|---|---|---|---|\n");
    const bool onlyOff = argc > 2 && QByteArray(argv[2]) == "off";
    for (const bool on : {true, false}) {
        if (onlyOff && on)
            continue;
        Figures perf, manager;
        for (int i = 0; i < runs; ++i) {
            typeOnce<PerformanceForm>(on, typing::performance, u"tdc_xmfzr"_qs, perf);
            typeOnce<ResearchManagerForm>(on, typing::researchManager, u"tdc_kyglz"_qs, manager);
        }
        report("performance, 10 outputs", on, perf);
        report("research manager", on, manager);
    }
    return 0;
}
