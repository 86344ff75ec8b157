/*
 * Opens the windows of one table in turn on a screen of known size and collects, as lines of text,
 * what a clerk could not see or reach there. Each window goes through a check of its frame,
 * buttons and scroll areas, then through a walk with the Tab key; the main window also has its
 * status panels measured. The helpers return lists of faults instead of failing at once, so one
 * run reports on window after window. The startup slot first confirms the screen size, since the
 * results mean nothing on another one.
 */
#include "DialogScript.h"
#include "TempDatabase.h"

#include "InformationPages.h"
#include "LoginWindow.h"
#include "MainWindow.h"
#include "ManualWindow.h"
#include "Startup.h"
#include "checks/window/DataCheckWindow.h"
#include "doubleentry/gui/CompareWindow.h"
#include "doubleentry/gui/ReentryDialog.h"
#include "doubleentry/gui/VerificationWindow.h"
#include "exchange/ExportWindow.h"
#include "exchange/ImportWindow.h"
#include "management/AccountsWindow.h"
#include "management/AuditLogWindow.h"
#include "management/ChangePasswordDialog.h"
#include "outputs/OutputListWindow.h"
#include "outputs/OutputLists.h"
#include "queries/CognitionQueryWindow.h"
#include "queries/PerformanceQueryWindow.h"
#include "questionnaires/NonStakeholderForm.h"
#include "questionnaires/PerformanceForm.h"
#include "questionnaires/ResearchManagerForm.h"
#include "statistics/window/ReportDialog.h"
#include "statistics/window/StatisticsWindow.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QScreen>
#include <QTest>

#include <functional>
#include <memory>

using namespace testsupport;

namespace {

// Gives the widget's rectangle in the window's coordinates, so that widgets at different depths of
// nesting can be compared directly.
QRect inWindow(QWidget *w, QWidget *window)
{
    return {w->mapTo(window, QPoint(0, 0)), w->size()};
}

// Whether the clerk can reach `w`: inside the window and inside every widget around it, or inside a
// scroll area's content (reached by scrolling).
bool reachable(QWidget *w, QWidget *window, QString *why)
{
    const QRect r = inWindow(w, window);
    // Walks outwards from the parent. The viewport test comes before the containment test because
    // scrolled content may lie outside its viewport and still count as reachable. A box within
    // that content is met earlier, so a button clipped by the box is still a fault.
    for (QWidget *p = w->parentWidget(); p && p != window; p = p->parentWidget()) {
        if (qobject_cast<QAbstractScrollArea *>(p->parentWidget()) && p->objectName() == u"qt_scrollarea_viewport")
            return true;
        // Containment must be complete: a button spanning x 90 to 130 in a panel that ends at 100
        // is reported as cut off.
        if (!inWindow(p, window).contains(r)) {
            *why = u"cut off by %1"_qs.arg(QString::fromLatin1(p->metaObject()->className()));
            return false;
        }
    }
    if (!window->rect().contains(r)) {
        *why = u"outside the window"_qs;
        return false;
    }
    return true;
}

// Reads the text as a dynamic property, so it works for any widget class; one without such a
// property yields an empty string and the quoted part is dropped.
QString name(QWidget *w)
{
    const QString text = w->property("text").toString();
    return QString::fromLatin1(w->metaObject()->className()) + u' ' + w->objectName()
           + (text.isEmpty() ? QString() : QStringLiteral(" \"") + text + u'"');
}

// Expects a window that is already shown and laid out, as it judges actual geometry. An empty list
// means no fault was found.
QStringList faults(QWidget *window)
{
    QStringList found;
    const QRect available = window->screen()->availableGeometry();
    // The frame geometry includes the title bar and borders, so a window whose content just fits
    // can still fail here.
    if (!available.contains(window->frameGeometry()))
        found << u"frame %1,%2 %3×%4 outside %5×%6"_qs.arg(window->frameGeometry().x())
                     .arg(window->frameGeometry().y())
                     .arg(window->frameGeometry().width())
                     .arg(window->frameGeometry().height())
                     .arg(available.width())
                     .arg(available.height());
    QList<QWidget *> controls;
    for (QAbstractButton *b : window->findChildren<QAbstractButton *>())
        controls << b;
    for (QAbstractScrollArea *a : window->findChildren<QAbstractScrollArea *>())
        controls << a;
    for (QWidget *c : controls) {
        // Controls hidden within the window, such as those on a page not showing, are passed over,
        // as are those belonging to a separate top-level window that is merely a child of this
        // one.
        if (!c->isVisibleTo(window) || c->window() != window)
            continue;
        // A scroll area's own bars and the corner of a grid are reached with the area.
        bool internal = false;
        // Only a control outside the viewport counts as internal; a button in the scrolled content
        // is still checked. The test for an empty list has to come before the last operand, which
        // dereferences the viewport it finds.
        for (QWidget *p = c->parentWidget(); p && p != window; p = p->parentWidget())
            if (qobject_cast<QAbstractScrollArea *>(p) && !qobject_cast<QAbstractScrollArea *>(c)
                && !p->findChildren<QWidget *>(u"qt_scrollarea_viewport"_qs, Qt::FindDirectChildrenOnly).isEmpty()
                && !p->findChild<QWidget *>(u"qt_scrollarea_viewport"_qs, Qt::FindDirectChildrenOnly)->isAncestorOf(c))
                internal = true;
        if (internal)
            continue;
        QString why;
        if (!reachable(c, window, &why))
            found << name(c) + QStringLiteral(": ") + why;
        // Headers are scroll areas too but are thin by nature, so they are exempt. For the rest, a
        // viewport 15 pixels high is a fault and one of 16 passes.
        if (auto *area = qobject_cast<QAbstractScrollArea *>(c);
            area && !qobject_cast<QHeaderView *>(area) && area->viewport()->height() < 16)
            found << name(c) + QStringLiteral(": squeezed to nothing");
    }
    return found;
}

// One row of the table: the label put before each fault, how to build the window on a given
// connection, and whether it is shown maximised.
struct Opening {
    const char *name;
    std::function<QWidget *(db::Connection &)> create;
    bool maximised = false;
};

// Tab walks the clerk through the fields; the scroll area a fitted window is put in is no stop of it.
QStringList tabFaults(QWidget *window)
{
    auto *area = window->findChild<QAbstractScrollArea *>(u"qsd_fit_scroll"_qs);
    if (!area)
        return {};
    window->activateWindow();
    // The focus chain is a ring, so the search ends at the window itself when no widget qualifies.
    // The scroll area is skipped here so that the walk does not start on it.
    QWidget *first = window->nextInFocusChain();
    while (first != window
           && (first == area || !(first->focusPolicy() & Qt::TabFocus && first->isVisible() && first->isEnabled())))
        first = first->nextInFocusChain();
    first->setFocus(Qt::TabFocusReason);
    QWidget *before = nullptr;
    int stops = 0;
    // Counts all widgets in the ring, including those that take no focus. That is an upper limit
    // for the presses needed to visit each stop, so the walk below may go round more than once.
    for (QWidget *w = window->nextInFocusChain(); w != window; w = w->nextInFocusChain())
        ++stops;
    for (int i = 0; i < stops; ++i) {
        QWidget *at = QApplication::focusWidget();
        if (at == area)
            return {u"Tab stops on the scroll area after %1 presses"_qs.arg(i)};
        // Checked only after a press has moved the focus, since it is Tab that should bring a
        // field into view. Touching the visible part is enough; the field need not be wholly in
        // sight.
        if (i > 0 && at != before && at && area->viewport()->isAncestorOf(at)
            && !area->viewport()->rect().intersects({at->mapTo(area->viewport(), QPoint(0, 0)), at->size()}))
            return {u"%1 has the focus out of sight after %2 presses"_qs.arg(at->objectName()).arg(i)};
        before = at;
        QTest::keyClick(at ? at : window, Qt::Key_Tab);
    }
    return {};
}

// The main window's status panels side by side, the hint panel its 500 pixels where there is room.
QStringList statusPanelFaults(MainWindow *m)
{
    QStringList found;
    // The time is filled in and pending events are handled first, so that the panels are measured
    // with their text and final layout.
    m->showTime();
    QCoreApplication::processEvents();
    const QList<QLabel *> panels{m->StatusPanel0, m->StatusPanel1, m->StatusPanel2,
                                 m->findChild<QLabel *>(u"UserPanel"_qs)};
    for (int i = 0; i < panels.size(); ++i) {
        if (panels[i]->sizeHint().width() > panels[i]->width())
            found << panels[i]->objectName() + QStringLiteral(": text cut off");
        // Starting at i + 1 compares each pair once: four panels give six comparisons. The
        // geometries are relative to the parent, so the test holds only while the panels share
        // one.
        for (int j = i + 1; j < panels.size(); ++j)
            if (panels[i]->geometry().intersects(panels[j]->geometry()))
                found << panels[i]->objectName() + QStringLiteral(" overlaps ") + panels[j]->objectName();
    }
    // The exact width is demanded only from 1366 available pixels upwards; on a 1280 pixel screen
    // a narrower panel is accepted.
    if (m->screen()->availableGeometry().width() >= 1366 && m->StatusPanel1->width() != 500)
        found << QStringLiteral("StatusPanel1 is %1 pixels wide").arg(m->StatusPanel1->width());
    return found;
}

} // namespace

class TestFit : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void everyWindowFitsTheScreen();
};

// Qt Test runs this before the other slot and skips that one if a check here fails.
void TestFit::initTestCase()
{
    // The screen of the run: set by the platform's configuration file.
    const QByteArray wanted = qgetenv("QSD_TEST_SCREEN");
    QVERIFY(!wanted.isEmpty());
    const QSize size = QGuiApplication::primaryScreen()->size();
    // The variable must be written as width, x, height: a primary screen of 1024 by 768 needs
    // "1024x768".
    QCOMPARE(u"%1x%2"_qs.arg(size.width()).arg(size.height()), QString::fromLatin1(wanted));
    prepareApplication();
}

void TestFit::everyWindowFitsTheScreen()
{
    TempDatabase t;
    DialogScript script;
    using C = db::Connection;
    // Each list window as it opens for each category it serves (the fields differ).
    std::unique_ptr<OutputLists> lists;
    QString category;
    // Makes a creator for one category. The shared OutputLists is built on the first call and
    // reused by the later ones, with a callback that reads the category variable by reference.
    const auto list = [&lists, &category](const char *dm) {
        return [&lists, &category, dm](C &c) -> QWidget * {
            if (!lists)
                lists = std::make_unique<OutputLists>(c, [&category] { return category; });
            // Set before the window is requested, so that the callback and the argument name the
            // same category.
            category = QString::fromLatin1(dm);
            return lists->windowFor(category);
        };
    };
    const QList<Opening> openings = {
        {"LoginWindow", [](C &c) { return new LoginWindow(c); }},
        {"IntroductionWindow", [](C &) { return new IntroductionWindow; }, true},
        {"InstructionWindow", [](C &) { return new InstructionWindow; }},
        {"MainWindow", [](C &c) { return new MainWindow(c); }, true},
        {"ManualWindow", [](C &) { return new ManualWindow; }},
        {"ResearchManagerForm", [](C &c) { return new ResearchManagerForm(c); }},
        {"NonStakeholderForm", [](C &c) { return new NonStakeholderForm(c); }},
        {"PerformanceForm", [](C &c) { return new PerformanceForm(c); }},
        {"output list 1", list("1")},
        {"output list 2", list("2")},
        {"output list 3", list("3")},
        {"output list 4", list("4")},
        {"output list 5", list("5")},
        {"output list 6", list("6")},
        {"output list 7", list("7")},
        {"output list 8", list("8")},
        {"output list 9", list("9")},
        {"output list 10", list("10")},
        {"output list 11", list("11")},
        {"output list 12", list("12")},
        {"output list 13", list("13")},
        {"CognitionQueryWindow", [](C &c) { return new CognitionQueryWindow(c); }},
        {"PerformanceQueryWindow", [](C &c) { return new PerformanceQueryWindow(c); }},
        {"ExportWindow", [](C &c) { return new ExportWindow(c); }},
        {"ImportWindow", [](C &c) { return new ImportWindow(c); }},
        {"StatisticsWindow", [](C &c) { return new StatisticsWindow(c); }},
        {"ReportDialog", [](C &c) { return new ReportDialog(c); }},
        {"DataCheckWindow", [](C &c) { return new DataCheckWindow(c, [](const QString &) { return true; }); }},
        {"AccountsWindow", [](C &c) { return new AccountsWindow(c, u"admin"_qs); }},
        {"AuditLogWindow", [](C &c) { return new AuditLogWindow(c); }},
        {"ChangePasswordDialog", [](C &c) { return new ChangePasswordDialog(c, u"admin"_qs); }},
        {"CompareWindow", [](C &) { return new CompareWindow(QString()); }},
        {"VerificationWindow", [](C &c) { return new VerificationWindow(c); }},
        {"ReentryDialog-kyglz",
         [](C &c) {
             return new ReentryDialog(c, catalogue::Kind::ResearchManager, QString(), u"单位"_qs, u"admin"_qs);
         }},
        {"ReentryDialog-xmfzr",
         [](C &c) { return new ReentryDialog(c, catalogue::Kind::Performance, QString(), u"项目"_qs, u"admin"_qs); }},
    };
    QStringList all;
    for (const Opening &o : openings) {
        QWidget *w = o.create(t.connection());
        // A null window ends the test at once, because the steps below dereference it; faults of
        // fit are only collected.
        QVERIFY2(w, o.name);
        // The list windows belong to their OutputLists.
        std::unique_ptr<QWidget> owned(qobject_cast<outputs::OutputListWindow *>(w) ? nullptr : w);
        if (o.maximised)
            w->showMaximized();
        else
            w->show();
        // Sizes and focus are dependable only once the window is on screen, so the checks wait for
        // exposure and then let pending layout events run.
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QCoreApplication::processEvents();
        QStringList found = faults(w) + tabFaults(w);
        if (auto *m = qobject_cast<MainWindow *>(w))
            found += statusPanelFaults(m);
        for (const QString &f : found)
            all << QString::fromLatin1(o.name) + QStringLiteral(": ") + f;
        // Closed before the next one opens. A list window is only closed here, while the others
        // are also deleted at the end of the pass.
        w->close();
    }
    // Fails once for the whole table, with one fault to a line, each starting with its window's
    // label.
    QVERIFY2(all.isEmpty(), qPrintable(u"\n"_qs + all.join(u'\n')));
}

QTEST_MAIN(TestFit)
#include "tst_fit.moc"
