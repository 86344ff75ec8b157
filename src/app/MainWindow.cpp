/*
 * Builds the hub window and opens the program's other windows from it. The constructor lays out
 * menus, client area and status bar once, while showEvent applies the rights and starts the clock,
 * so what depends on the login is read at showing and not at construction. A triggered command
 * goes to its click slot, which hands a factory to runModal; that creates the dialog, runs it and
 * frees it. The hint panel has two sources: the sink registered with ui, and the status tips of
 * this window's own commands, caught in event(). Closing the window ends the event loop in which
 * showModal waits.
 */
#include "MainWindow.h"

#include "InformationPages.h"
#include "LoginValues.h"
#include "ManualWindow.h"
#include "checks/window/DataCheckWindow.h"
#include "dataqueries/FieldMarks.h"
#include "dataqueries/window/QueryManagerWindow.h"
#include "db/Settings.h"
#include "doubleentry/gui/Commands.h"
#include "exchange/ExportWindow.h"
#include "exchange/ImportWindow.h"
#include "management/MaintenanceMenu.h"
#include "queries/CognitionQueryWindow.h"
#include "queries/PerformanceQueryWindow.h"
#include "questionnaires/NonStakeholderForm.h"
#include "questionnaires/PerformanceForm.h"
#include "questionnaires/ResearchManagerForm.h"
#include "statistics/window/ReportDialog.h"
#include "statistics/window/StatisticsWindow.h"
#include "ui/Dialogs.h"
#include "ui/Fonts.h"
#include "ui/Inputs.h"
#include "ui/KeyboardEntry.h"
#include "ui/StatusHint.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QDialog>
#include <QEventLoop>
#include <QFrame>
#include <QKeySequence>
#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace {

// Makes an action owned by `owner`, whose tool tip and status tip are the caption without its
// mnemonic mark: "统计分析(&T)" gives the tip "统计分析(T)". The status tip is the text event() later puts
// in the hint panel.
QAction *command(QObject *owner, const char *name, const QString &caption)
{
    auto *action = new QAction(caption, owner);
    action->setObjectName(QString::fromLatin1(name));
    QString hint = caption;
    hint.remove(u'&');
    action->setToolTip(hint);
    action->setStatusTip(hint);
    return action;
}

} // namespace

MainWindow::MainWindow(db::Connection &connection, QWidget *parent) : QMainWindow(parent), m_connection(connection)
{
    setObjectName(u"MainForm"_qs);
    setWindowTitle(u"调查表登记"_qs);
    setFont(ui::songti(13));

    // buildStatusBar has to run before the minimum width is summed below, since it creates the
    // panels and sets their minimum widths. With 200, 240 and 200 pixels for the others, the
    // window's minimum is 696 pixels plus the width of the clock panel.
    buildMenus();
    buildClientArea();
    buildStatusBar();
    // Without a window manager to maximise it, the window still shows its heading and whole panels.
    int panels = 0;
    for (QLabel *panel : {StatusPanel0, StatusPanel1, StatusPanel2, UserPanel})
        panels += panel->minimumWidth() + 8; // the bar's spacing and its grip
    setMinimumSize(panels + 24, 480);

    // Only set up here: showEvent starts the timer and closeEvent stops it, so it does not tick
    // while the window has yet to be shown.
    m_clock = new QTimer(this);
    m_clock->setObjectName(u"Timer1"_qs);
    m_clock->setInterval(1000);
    connect(m_clock, &QTimer::timeout, this, &MainWindow::showTime);
}

// The commands and the menu bar, each command wired to its handler.
void MainWindow::buildMenus()
{
    CF_DJ = command(this, "CF_DJ", u"认知信息调查表-科研管理者(&C)"_qs);
    WJ_DJ = command(this, "WJ_DJ", u"项目绩效调查表-项目承担人(&F)"_qs);
    SF_DJ = command(this, "SF_DJ", u"认知信息调查表-非利益相关(&S)"_qs);
    CX_RZ = command(this, "CX_RZ", u"认知信息调查表查询"_qs);
    CX_JX = command(this, "CX_JX", u"项目绩效调查表查询"_qs);
    CX_TJ = command(this, "CX_TJ", u"统计分析(&T)"_qs);
    CX_BG = command(this, "CX_BG", u"生成统计报告(&B)"_qs);
    CX_HC = command(this, "CX_HC", u"数据核查(&H)"_qs);
    CX_ZY = command(this, "CX_ZY", u"质疑管理(&Z)"_qs);
    XT_DC = command(this, "XT_DC", u"数据导出"_qs);
    XT_DR = command(this, "XT_DR", u"数据导入"_qs);
    XT_YJSM = command(this, "XT_YJSM", u"研究说明"_qs);
    XT_DCSM = command(this, "XT_DCSM", u"调查表说明"_qs);
    XT_TC = command(this, "XT_TC", u"系统退出"_qs);
    DJ_ENTER = command(this, "DJ_ENTER", u"回车跳到下一项(&E)"_qs);
    DJ_ENTER->setCheckable(true);
    // Set before `toggled` is connected at the end of this method. The other way round, taking
    // over the current state would run enterMovesOnToggled and write the settings file during
    // construction.
    DJ_ENTER->setChecked(ui::enterMovesOn());

    QMenuBar *bar = menuBar();
    bar->setObjectName(u"dxBarManager1Bar1"_qs);
    bar->setStyleSheet(u"QMenuBar { background: #a6caf0; }"_qs);
    QMenu *entry = bar->addMenu(u"调查表登记(&1)"_qs);
    entry->setObjectName(u"DJ_MENU"_qs);
    entry->addAction(CF_DJ);
    entry->addSeparator();
    entry->addAction(WJ_DJ);
    entry->addSeparator();
    entry->addAction(DJ_ENTER);
    QMenu *query = bar->addMenu(u"查询统计(&2)"_qs);
    query->setObjectName(u"CX_MENU"_qs);
    query->addAction(CX_RZ);
    query->addAction(CX_JX);
    query->addSeparator();
    query->addAction(CX_TJ);
    query->addAction(CX_BG);
    query->addAction(CX_HC);
    query->addAction(CX_ZY);
    QMenu *system = bar->addMenu(u"系统管理(&3)"_qs);
    system->setObjectName(u"XT_MENU"_qs);
    system->addAction(XT_DC);
    system->addAction(XT_DR);
    // Double entry (its windows live in src/doubleentry): comparing two typings needs the import right,
    // the verification status the query right.
    doubleentry::addMenuCommands(
        system, m_connection, [] { return granted(mayImport); }, [] { return granted(mayQuery); });
    // The lambda reads cur_user_id when it is called, so it gives the user of that moment and not
    // the one at the time the menu was built. The maintenance menu and the rights lambdas work the
    // same way.
    doubleentry::setVerifier([] { return cur_user_id; });
    system->addAction(XT_YJSM);
    system->addAction(XT_DCSM);
    system->addSeparator();
    system->addAction(XT_TC);

    // applyRights uses this pointer without a null test, so the menu must be created before the
    // window is first shown.
    maintenance = new MaintenanceMenu(this, bar, m_connection, [] { return cur_user_id; });

    BZ_YHSC = command(this, "BZ_YHSC", u"用户手册(&U)"_qs);
    BZ_YHSC->setShortcut(QKeySequence(Qt::Key_F1));
    QMenu *help = bar->addMenu(u"帮助(&H)"_qs);
    help->setObjectName(u"BZ_MENU"_qs);
    help->addAction(BZ_YHSC);

    connect(CF_DJ, &QAction::triggered, this, &MainWindow::CF_DJClick);
    connect(WJ_DJ, &QAction::triggered, this, &MainWindow::WJ_DJClick);
    connect(SF_DJ, &QAction::triggered, this, &MainWindow::SF_DJClick);
    connect(CX_RZ, &QAction::triggered, this, &MainWindow::CX_RZClick);
    connect(CX_JX, &QAction::triggered, this, &MainWindow::CX_JXClick);
    connect(CX_TJ, &QAction::triggered, this, &MainWindow::CX_TJClick);
    connect(CX_BG, &QAction::triggered, this, &MainWindow::CX_BGClick);
    connect(CX_HC, &QAction::triggered, this, &MainWindow::CX_HCClick);
    connect(CX_ZY, &QAction::triggered, this, &MainWindow::CX_ZYClick);
    // The queries a user raises and answers go under the rights of the login.
    dataqueries::setUserRights([] {
        // One character per right, in the fixed order of the list below: cognition entry, query,
        // performance entry, export, import. A user who may only query and export gets "01010".
        // The receiver can tell the rights apart by position alone, so the order must not change
        // on one side only.
        QString flags;
        for (const QString *f : {&mayEnterCognition, &mayQuery, &mayEnterPerformance, &mayExport, &mayImport})
            flags += granted(*f) ? u'1' : u'0';
        return flags;
    });
    connect(XT_DC, &QAction::triggered, this, &MainWindow::XT_DCClick);
    connect(XT_DR, &QAction::triggered, this, &MainWindow::XT_DRClick);
    connect(XT_YJSM, &QAction::triggered, this, &MainWindow::XT_YJSMClick);
    connect(XT_DCSM, &QAction::triggered, this, &MainWindow::XT_DCSMClick);
    connect(XT_TC, &QAction::triggered, this, &MainWindow::XT_TCClick);
    connect(BZ_YHSC, &QAction::triggered, this, &MainWindow::openManual);
    connect(DJ_ENTER, &QAction::toggled, this, &MainWindow::enterMovesOnToggled);
}

// The widgets get their parents here, so Qt frees them with the window and no member keeps a
// pointer to them.
void MainWindow::buildClientArea()
{
    // Heading band above a white client area with a lowered bevel.
    auto *central = new QWidget(this);
    central->setStyleSheet(u"background: white;"_qs);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *heading = new QLabel(u"澄岳医学科研基金相关调查表"_qs, central);
    heading->setObjectName(u"Label1"_qs);
    QFont headingFont;
    // Qt takes the first of these families that is installed, so the heading finds a Chinese font
    // on Windows as well as on Linux.
    headingFont.setFamilies({u"微软雅黑"_qs, u"Microsoft YaHei"_qs, u"Noto Sans CJK SC"_qs, u"WenQuanYi Micro Hei"_qs});
    headingFont.setPixelSize(29);
    heading->setFont(headingFont);
    heading->setContentsMargins(16, 12, 16, 12);
    layout->addWidget(heading);
    auto *client = new QFrame(central);
    client->setObjectName(u"Bevel1"_qs);
    client->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // The stretch of 1 gives the bevelled area all the height the heading does not need.
    layout->addWidget(client, 1);
    setCentralWidget(central);
}

void MainWindow::buildStatusBar()
{
    StatusPanel0 = new QLabel(this);
    StatusPanel0->setObjectName(u"StatusPanel0"_qs);
    StatusPanel0->setFixedWidth(200);
    StatusPanel1 = new QLabel(this);
    StatusPanel1->setObjectName(u"StatusPanel1"_qs);
    // 500 pixels where the screen has room; on a narrow one it gives way before the clock does.
    StatusPanel1->setMinimumWidth(240);
    StatusPanel1->setMaximumWidth(500);
    StatusPanel2 = new QLabel(this);
    StatusPanel2->setObjectName(u"StatusPanel2"_qs);
    UserPanel = new QLabel(this);
    UserPanel->setObjectName(u"UserPanel"_qs);
    // Frame width and indent are set before the clock panel is measured below, because both enter
    // into its minimum width.
    for (QLabel *panel : {StatusPanel0, StatusPanel1, StatusPanel2, UserPanel}) {
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        panel->setLineWidth(1);
        panel->setIndent(4);
    }
    // Room for the whole clock text, whatever the time.
    const int margins = 2 * (StatusPanel2->frameWidth() + StatusPanel2->indent()) + 8;
    // The sample must keep the same prefix and digit layout as the text showTime writes; a longer
    // format there would no longer fit this width.
    StatusPanel2->setMinimumWidth(StatusPanel2->fontMetrics().horizontalAdvance(u"当前系统时间：0000-00-00 00:00:00"_qs)
                                  + margins);
    statusBar()->setObjectName(u"StatusBar1"_qs);
    statusBar()->addWidget(StatusPanel0);
    statusBar()->addWidget(StatusPanel1, 10); // takes the room first, up to its 500 pixels
    statusBar()->addWidget(StatusPanel2, 1);
    UserPanel->setFixedWidth(200);
    // A permanent widget sits at the right end of the bar and is not covered by temporary status
    // messages.
    statusBar()->addPermanentWidget(UserPanel);
    // The sink captures this window, so it must not outlive it; the destructor takes it back.
    ui::setStatusHintSink([this](const QString &text) { StatusPanel1->setText(text); });
}

// Replaces the sink with an empty one, since a hint set later would otherwise write to a label
// that is gone.
MainWindow::~MainWindow()
{
    ui::setStatusHintSink({});
}

// A main window has no exec() of its own, so a local event loop stands in for it: the call blocks
// here until closeEvent makes the loop exit. Deletion on close is switched off because the object
// is still used after the loop returns.
void MainWindow::showModal()
{
    setWindowModality(Qt::ApplicationModal);
    setAttribute(Qt::WA_DeleteOnClose, false);
    showMaximized();
    QEventLoop loop;
    m_loop = &loop;
    loop.exec(QEventLoop::DialogExec);
    // The loop lives on this stack frame. Clearing the pointer keeps a later closeEvent from
    // calling a loop that no longer exists.
    m_loop = nullptr;
}

// Runs at each showing, so the rights and the user name follow the current login.
void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    applyRights();
    const QString user = u"当前用户："_qs + cur_user_id;
    // The text room inside frame and indent: 200 - 2 * (1 + 4) = 190 pixels. A longer name is cut
    // with an ellipsis, and the tool tip keeps it whole.
    const int room = UserPanel->maximumWidth() - 2 * (UserPanel->frameWidth() + UserPanel->indent());
    UserPanel->setText(UserPanel->fontMetrics().elidedText(user, Qt::ElideRight, room));
    UserPanel->setToolTip(user);
    m_clock->start();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    QMainWindow::closeEvent(event);
    m_clock->stop();
    // Null when the window was shown with a plain show(); then there is no loop to end.
    if (m_loop)
        m_loop->exit();
}

bool MainWindow::event(QEvent *event)
{
    // A highlighted command's hint goes to the hint panel, not over the panels as a status message;
    // when the menu lets go, the panel shows again what the other windows left in it.
    if (event->type() == QEvent::StatusTip) {
        const QString tip = static_cast<QStatusTipEvent *>(event)->tip();
        StatusPanel1->setText(tip.isEmpty() ? ui::statusHint() : tip);
        return true;
    }
    return QMainWindow::event(event);
}

// ActivationChange is sent on gaining and on losing activation. isActiveWindow lets only the gain
// through, so the date format is set again whenever the user comes back to this window.
void MainWindow::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        ui::setShortDateFormat(u"yyyy-MM-dd"_qs);
}

// Called from showEvent only, so rights that change while the window is visible take effect at its
// next showing. Commands not named here, such as the manual, the two explanatory pages and the
// exit, keep their state whatever the rights.
void MainWindow::applyRights()
{
    CF_DJ->setEnabled(granted(mayEnterCognition));
    WJ_DJ->setEnabled(granted(mayEnterPerformance));
    CX_RZ->setEnabled(granted(mayQuery));
    CX_JX->setEnabled(granted(mayQuery));
    CX_TJ->setEnabled(granted(mayQuery));
    CX_BG->setEnabled(granted(mayQuery));
    CX_HC->setEnabled(granted(mayQuery));
    // Queries are seen by who raises them (queries) and who answers them (entry).
    CX_ZY->setEnabled(granted(mayEnterCognition) || granted(mayQuery) || granted(mayEnterPerformance));
    XT_DC->setEnabled(granted(mayExport));
    XT_DR->setEnabled(granted(mayImport));
    // The first flag is the import right alone; the second is true only for a user who holds all
    // five rights.
    maintenance->applyRights(granted(mayImport), granted(mayEnterCognition) && granted(mayQuery)
                                                     && granted(mayEnterPerformance) && granted(mayExport)
                                                     && granted(mayImport));
}

// Reads the system time afresh at each tick, so late or lost timer ticks do not add up to an
// error.
void MainWindow::showTime()
{
    StatusPanel2->setText(u"当前系统时间："_qs + QDateTime::currentDateTime().toString(u"yyyy-MM-dd hh:mm:ss"_qs));
}

// The factory is called inside the guard, so a failure in a window's constructor is handled like
// one in exec(). The pointer is declared outside the lambda and frees the dialog on every way out;
// deleting it also takes it off this window's list of children, so it is not freed twice.
void MainWindow::runModal(const std::function<QDialog *()> &create)
{
    std::unique_ptr<QDialog> window;
    ui::guarded(this, [&] {
        window.reset(create());
        window->exec();
    });
}

void MainWindow::CF_DJClick()
{
    runModal([this] { return new ResearchManagerForm(m_connection, this); });
}

void MainWindow::WJ_DJClick()
{
    // The questionnaire window brings its seven list windows with it and frees them with itself.
    runModal([this] { return new PerformanceForm(m_connection, this); });
}

void MainWindow::SF_DJClick()
{
    runModal([this] { return new NonStakeholderForm(m_connection, this); });
}

void MainWindow::CX_RZClick()
{
    runModal([this] { return new CognitionQueryWindow(m_connection, this); });
}

void MainWindow::CX_JXClick()
{
    runModal([this] { return new PerformanceQueryWindow(m_connection, this); });
}

void MainWindow::CX_TJClick()
{
    runModal([this] { return new StatisticsWindow(m_connection, this); });
}

void MainWindow::CX_BGClick()
{
    runModal([this] { return new ReportDialog(m_connection, this); });
}

void MainWindow::CX_HCClick()
{
    // A finding opens in its form only for a user who may enter that questionnaire.
    runModal([this] {
        // The lambda decides from the table name: tdc_xmfzr needs the performance right, tdc_kyglz
        // and tdc_flyxgz the cognition right. For another name it returns false, even when the
        // user holds every right.
        return new DataCheckWindow(
            m_connection,
            [](const QString &table) {
                if (table == u"tdc_xmfzr")
                    return granted(mayEnterPerformance);
                return (table == u"tdc_kyglz" || table == u"tdc_flyxgz") && granted(mayEnterCognition);
            },
            this);
    });
}

void MainWindow::CX_ZYClick()
{
    runModal([this] { return new QueryManagerWindow(m_connection, this); });
}

void MainWindow::XT_DCClick()
{
    runModal([this] { return new ExportWindow(m_connection, this); });
}

void MainWindow::XT_DRClick()
{
    runModal([this] { return new ImportWindow(m_connection, this); });
}

void MainWindow::XT_YJSMClick()
{
    runModal([this] { return new IntroductionWindow(this); });
}

void MainWindow::XT_DCSMClick()
{
    runModal([this] { return new InstructionWindow(this); });
}

void MainWindow::openManual()
{
    runModal([this] { return new ManualWindow(this); });
}

void MainWindow::enterMovesOnToggled(bool on)
{
    // Applied before saving, so the new behaviour does not depend on whether the file can be
    // written.
    ui::setEnterMovesOn(on);
    // Kept for the next start too; where qsd.ini cannot be written the choice holds for this run.
    QString reason;
    if (!db::Settings::saveEnterMovesOn(on, &reason))
        ui::info(this, u"设置已更改，但无法写入 qsd.ini，下次启动时不再保留："_qs + reason);
}

void MainWindow::XT_TCClick()
{
    // Takes the same path as the window's close button: closeEvent stops the clock and lets
    // showModal return.
    close();
}
