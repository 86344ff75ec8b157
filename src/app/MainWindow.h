#pragma once

#include <QMainWindow>

#include <functional>

class MaintenanceMenu;
class QAction;
class QLabel;
class QEventLoop;
class QTimer;

namespace db {
class Connection;
}

// The hub: the command menu enabled by the user's rights, the status bar with its hint panel and clock.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(db::Connection &connection, QWidget *parent = nullptr);
    ~MainWindow() override;

    // Shows the window maximised and application-modal; returns when it has closed.
    void showModal();

    QAction *CF_DJ = nullptr; // 认知信息调查表-科研管理者
    QAction *WJ_DJ = nullptr; // 项目绩效调查表-项目承担人
    QAction *SF_DJ = nullptr; // 认知信息调查表-非利益相关: defined, placed in no submenu
    QAction *CX_RZ = nullptr;
    QAction *CX_JX = nullptr;
    QAction *CX_TJ = nullptr; // 统计分析
    QAction *CX_BG = nullptr; // 生成统计报告
    QAction *CX_HC = nullptr; // 数据核查
    QAction *CX_ZY = nullptr; // 质疑管理
    QAction *XT_DC = nullptr;
    QAction *XT_DR = nullptr;
    QAction *XT_YJSM = nullptr;
    QAction *XT_DCSM = nullptr;
    QAction *XT_TC = nullptr;
    QAction *BZ_YHSC = nullptr;  // 帮助 → 用户手册, also F1
    QAction *DJ_ENTER = nullptr; // 回车跳到下一项, checkable
    QLabel *StatusPanel0 = nullptr;
    QLabel *StatusPanel1 = nullptr;         // hint text of other windows
    QLabel *StatusPanel2 = nullptr;         // the clock
    QLabel *UserPanel = nullptr;            // who is logged in
    MaintenanceMenu *maintenance = nullptr; // backups, undo of an import, audit trail, accounts

public slots:
    void CF_DJClick();
    void WJ_DJClick();
    void SF_DJClick();
    void CX_RZClick();
    void CX_JXClick();
    void CX_TJClick();
    void CX_BGClick();
    void CX_HCClick();
    void CX_ZYClick();
    void XT_DCClick();
    void XT_DRClick();
    void XT_YJSMClick();
    void XT_DCSMClick();
    void XT_TCClick();
    void enterMovesOnToggled(bool on);
    void showTime();
    void openManual();

protected:
    bool event(QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void buildMenus();
    void buildClientArea();
    void buildStatusBar();
    void applyRights();
    // Creates a window, shows it modally and frees it, also when showing it fails.
    void runModal(const std::function<QDialog *()> &create);

    db::Connection &m_connection;
    QTimer *m_clock = nullptr;
    QEventLoop *m_loop = nullptr;
};
