#include "InformationPages.h"

#include "ui/Fonts.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

static void initPages()
{
    // The pages live in a static library: make sure its resources are registered.
    static const bool done = [] {
        Q_INIT_RESOURCE(app);
        return true;
    }();
    (void)done;
}

namespace {

QString page(const QString &name)
{
    initPages();
    QFile f(u":/pages/"_qs + name);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Only minimise and maximise: each page is left through its one button.
constexpr Qt::WindowFlags kPageFlags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                                       | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint;

QLabel *pageLabel(QWidget *parent, const QString &html, const QSize &size)
{
    auto *label = new QLabel(parent);
    label->setObjectName(u"Image1"_qs);
    label->setTextFormat(Qt::RichText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setContentsMargins(24, 8, 24, 8);
    label->setText(html);
    label->setFixedSize(size);
    label->setStyleSheet(u"background: white;"_qs);
    return label;
}

} // namespace

IntroductionWindow::IntroductionWindow(QWidget *parent) : QDialog(parent, kPageFlags)
{
    setObjectName(u"frm_yjsm"_qs);
    setWindowTitle(u"澄岳医学科研基金"_qs);
    setStyleSheet(u"QDialog { background: white; }"_qs);
    setFont(ui::songti(13));

    // The page, unscaled from the top-left corner; the button near its lower left.
    auto *pageArea = new QWidget(this);
    pageArea->setFixedSize(720, 700);
    Image1 = pageLabel(pageArea, page(u"intro.html"_qs), QSize(720, 700));
    instructionsButton = new QPushButton(u"查看调查表说明"_qs, pageArea);
    instructionsButton->setObjectName(u"Button1"_qs);
    instructionsButton->setFixedSize(129, 33);
    instructionsButton->move(40, 700 - 33 - 24);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pageArea, 0, Qt::AlignLeft | Qt::AlignTop);
    layout->addStretch();
    setWindowState(Qt::WindowMaximized);
    connect(instructionsButton, &QPushButton::clicked, this, &IntroductionWindow::instructionsClicked);
}

void IntroductionWindow::instructionsClicked()
{
    // The introduction ends as soon as the instructions are closed.
    auto *instructions = new InstructionWindow(parentWidget());
    instructions->exec();
    delete instructions;
    accept();
}

InstructionWindow::InstructionWindow(QWidget *parent) : QDialog(parent, kPageFlags)
{
    setObjectName(u"Frm_yjsm1"_qs);
    setWindowTitle(u"澄岳医学基金相关信息调查表填写说明"_qs);
    setFont(ui::songti(13));
    resize(652, 734);

    // The page is as tall as its text, the button below it, so the window scrolls to the text's end
    // (a page of fixed height cut off its last sections).
    auto *area = new QWidget;
    area->setStyleSheet(u"background: white;"_qs);
    Image1 = pageLabel(area, page(u"instructions.html"_qs), QSize(625, 817));
    entryButton = new QPushButton(u"调查表录入"_qs, area);
    entryButton->setObjectName(u"Button1"_qs);
    entryButton->setFixedSize(129, 30);
    entryButton->setStyleSheet(QString());

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(u"ScrollBox1"_qs);
    scroll->setWidget(area); // from here on the page has the window's font, which its height depends on
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    const int textHeight = std::max(817, Image1->heightForWidth(625));
    Image1->setFixedSize(625, textHeight);
    entryButton->move((625 - 129) / 2, textHeight + 4);
    area->setFixedSize(625, textHeight + 4 + 30 + 12);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
    connect(entryButton, &QPushButton::clicked, this, &InstructionWindow::entryClicked);
}

void InstructionWindow::entryClicked()
{
    accept();
}
