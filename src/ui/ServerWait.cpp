#include "ui/ServerWait.h"

#include "db/Connection.h"
#include "ui/Dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace ui {

ServerWait::ServerWait(QWidget *window, db::Connection &connection) : m_window(window)
{
    // Only a server's statements wait on other stations and ask; the file's engine never does.
    m_connection = &connection;
    m_connection->setServerWait([this](qint64 ms) { return waited(ms); });
}

ServerWait::~ServerWait()
{
    if (!m_connection)
        return;
    m_connection->setServerWait(nullptr);
    if (m_box) {
        m_box->hide();
        m_box.reset();
        QApplication::restoreOverrideCursor();
    }
}

bool ServerWait::waited(qint64 ms)
{
    if (ms < kQuietMs && !m_box)
        return false;
    if (!m_box) {
        m_box = std::make_unique<QDialog>(m_window);
        m_box->setObjectName(u"WaitBox"_qs);
        m_box->setWindowTitle(applicationTitle());
        // Modal without a loop of its own: the save's wait runs the events, the box keeps the input.
        m_box->setWindowModality(Qt::ApplicationModal);
        auto *text = new QLabel(waitingText(), m_box.get());
        text->setObjectName(u"WaitText"_qs);
        auto *cancel = new QPushButton(u"取消"_qs, m_box.get());
        cancel->setObjectName(u"WaitCancel"_qs);
        auto *buttons = new QHBoxLayout;
        buttons->addStretch();
        buttons->addWidget(cancel);
        auto *layout = new QVBoxLayout(m_box.get());
        layout->addWidget(text);
        layout->addLayout(buttons);
        QObject::connect(cancel, &QPushButton::clicked, m_box.get(), &QDialog::reject);
        // Esc and the title bar's close cancel as 取消 does.
        QObject::connect(m_box.get(), &QDialog::rejected, m_box.get(), [this] { m_cancelled = true; });
        QApplication::setOverrideCursor(Qt::WaitCursor);
        m_box->show();
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return m_cancelled;
}

} // namespace ui
