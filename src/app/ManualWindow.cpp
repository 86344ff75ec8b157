/*
 * Shows the Markdown guide, read from a resource linked into the program, in a dialog whose only
 * button closes it.
 */
#include "ManualWindow.h"

#include "ui/Fonts.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

// The linker may drop the resource's own registration from a static library, hence the explicit
// call. It stays outside any namespace because Q_INIT_RESOURCE cannot be used inside one. The
// static local runs the registration once, however often the guide is read, and markdown() calls
// it before opening the file.
static void initManual()
{
    // The guide lives in a static library: make sure its resource is registered.
    static const bool done = [] {
        Q_INIT_RESOURCE(manual);
        return true;
    }();
    (void)done;
}

ManualWindow::ManualWindow(QWidget *parent) : QDialog(parent)
{
    setObjectName(u"Frm_yhsc"_qs);
    setWindowTitle(u"用户手册"_qs);
    setFont(ui::songti(13));
    resize(900, 720);

    text = new QTextBrowser(this);
    text->setObjectName(u"ManualText"_qs);
    text->setOpenExternalLinks(true);
    text->setMarkdown(markdown());

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setText(u"关闭"_qs);
    buttons->button(QDialogButtonBox::Close)->setObjectName(u"CloseButton"_qs);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(text, 1);
    layout->addWidget(buttons);
}

QString ManualWindow::markdown()
{
    // Compiled in (resources/manual.qrc), so it cannot be missing at run time.
    initManual();
    QFile file(u":/docs/manual.md"_qs);
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll());
}
