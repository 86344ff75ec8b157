/*
 * Ties the controls of one questionnaire form to the columns of its table, marks the answers that
 * have an open query and lets the user raise a new one by right-click. The constructor finds the
 * controls by their catalogue names and fills the maps that the later steps read. refresh() takes
 * the old markers off and sets new ones from the database; raiseOn() ends in it, so a query just
 * raised is marked at once.
 */
#include "dataqueries/FieldMarks.h"

#include "dataqueries/DataQueries.h"
#include "db/Connection.h"
#include "ui/Dialogs.h"

#include <QContextMenuEvent>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QWidget>

namespace dataqueries {

namespace {

std::function<QString()> &rightsSource()
{
    static std::function<QString()> source;
    return source;
}

const char *const kMarked = "qsdOpenQuery";

} // namespace

void setUserRights(std::function<QString()> rights)
{
    rightsSource() = std::move(rights);
}

// Asks the source anew on each call, so a changed login counts from the next call; the result is
// empty until a source is set.
QString userRights()
{
    return rightsSource() ? rightsSource()() : QString();
}

FieldMarks::FieldMarks(QWidget *form, db::Connection &connection, const QString &table, std::function<QString()> key)
    : QObject(form), m_form(form), m_connection(connection), m_table(table), m_key(std::move(key))
{
    const catalogue::Form *questions = nullptr;
    for (const catalogue::Form &f : catalogue::forms())
        if (f.table == table)
            questions = &f;
    // With no catalogue form for the table the maps stay empty: nothing is marked and raiseOn()
    // returns false.
    if (!questions)
        return;
    for (const catalogue::Question &q : questions->questions) {
        QWidget *control = form->findChild<QWidget *>(q.controlName());
        // When two questions name the same control, the first in catalogue order keeps it, as the
        // map holds one column per control.
        if (!control || m_columns.contains(control))
            continue;
        m_columns.insert(control, q.column);
        control->setContextMenuPolicy(Qt::DefaultContextMenu);
        control->installEventFilter(this);
        // A right-click on an editable box or a date lands on its own line edit.
        for (QLineEdit *inner : control->findChildren<QLineEdit *>(Qt::FindDirectChildrenOnly)) {
            m_inner.insert(inner, control);
            inner->installEventFilter(this);
        }
    }
}

bool FieldMarks::isMarked(const QWidget *control)
{
    return control && control->property(kMarked).toBool();
}

void FieldMarks::unmark(QWidget *control)
{
    const auto it = m_marked.find(control);
    if (it == m_marked.end())
        return;
    control->setStyleSheet(it->first);
    control->setToolTip(it->second);
    control->setProperty(kMarked, false);
    m_marked.erase(it);
}

void FieldMarks::refresh()
{
    // keys() is a copy, so unmark() may erase from m_marked during the loop. This comes before the
    // early returns, or the borders of the questionnaire shown before would stay when the key is
    // empty or the read fails. It also keeps a marker's border from being saved below as the
    // control's own style.
    for (QWidget *control : m_marked.keys())
        unmark(control);
    const QString key = m_key();
    if (key.isEmpty())
        return;
    std::vector<Query> open;
    try {
        open = openOn(m_connection, m_table, key);
    } catch (const db::Error &) {
        return; // the markers are a help: a database that cannot say shows none
    }
    QHash<QString, QStringList> texts;
    for (const Query &q : open)
        texts[q.column] << u"质疑（%1）：%2"_qs.arg(q.status, q.text);
    for (auto it = m_columns.cbegin(); it != m_columns.cend(); ++it) {
        if (!texts.contains(it.value()))
            continue;
        auto *control = const_cast<QWidget *>(it.key());
        m_marked.insert(control, {control->styleSheet(), control->toolTip()});
        const QString name = control->objectName();
        // The #name selector limits the border to this control; a bare rule would pass down to its
        // children, such as a combo box's line edit.
        control->setStyleSheet(u"#%1 { border: 2px solid #e8590c; }"_qs.arg(name));
        control->setToolTip(texts.value(it.value()).join(u'\n'));
        control->setProperty(kMarked, true);
    }
}

QMenu *FieldMarks::contextMenu(QWidget *control)
{
    QMenu *menu = nullptr;
    if (auto *edit = qobject_cast<QLineEdit *>(control))
        menu = edit->createStandardContextMenu();
    else if (auto *memo = qobject_cast<QPlainTextEdit *>(control))
        menu = memo->createStandardContextMenu();
    else
        menu = new QMenu;
    if (!menu->actions().isEmpty())
        menu->addSeparator();
    QAction *raise = menu->addAction(u"提出质疑"_qs);
    raise->setObjectName(u"raiseQuery"_qs);
    // A query is on a stored answer: a questionnaire being typed has none yet.
    raise->setEnabled(!m_key().isEmpty());
    // The control may be destroyed while the menu is open; the pointer then turns null and nothing
    // is raised.
    QPointer<QWidget> target(control);
    connect(raise, &QAction::triggered, this, [this, target] {
        if (target)
            ui::guarded(m_form, [&] { raiseOn(target); });
    });
    return menu;
}

bool FieldMarks::raiseOn(QWidget *control)
{
    const QString column = m_columns.value(control);
    const QString key = m_key();
    if (column.isEmpty() || key.isEmpty())
        return false;
    bool ok = false;
    const QString text = QInputDialog::getMultiLineText(
        m_form, u"提出质疑"_qs, u"对%1的质疑："_qs.arg(questionTitle(m_table, column)), {}, &ok);
    if (!ok)
        return false;
    if (text.trimmed().isEmpty()) {
        ui::info(m_form, u"请填写质疑的内容"_qs);
        return false;
    }
    try {
        raise(m_connection, {m_table, key, column, text}, userRights());
    } catch (const db::Error &e) {
        ui::failure(m_form, u"提出质疑失败"_qs, e);
        return false;
    }
    refresh();
    return true;
}

bool FieldMarks::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ContextMenu) {
        auto *control = qobject_cast<QWidget *>(watched);
        // A right-click in a combo box's line edit is mapped to the box, whose menu then holds
        // 提出质疑 alone; a control not in m_inner maps to itself.
        QWidget *field = m_inner.value(control, control);
        if (field && m_columns.contains(field)) {
            std::unique_ptr<QMenu> menu(contextMenu(field));
            menu->exec(static_cast<QContextMenuEvent *>(event)->globalPos());
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace dataqueries
