#pragma once

#include "catalogue/Catalogue.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QMenu;
class QWidget;

namespace db {
class Connection;
}

namespace dataqueries {

// The user's five right flags, as the login set them; asked where a window raises or answers a query.
void setUserRights(std::function<QString()> rights);
QString userRights();

// On a questionnaire form: every field with a query not yet closed on the questionnaire shown gets a
// coloured border and the query's text as its tooltip; a right-click on a field offers 提出质疑, which
// asks for the text and raises it on the stored answer.
class FieldMarks : public QObject {
    Q_OBJECT
public:
    // `key`: the shown questionnaire's key (cur_guid), empty while a new one is typed.
    FieldMarks(QWidget *form, db::Connection &connection, const QString &table, std::function<QString()> key);

    // The markers again, for the questionnaire shown now (called when what is shown is what is stored).
    void refresh();
    // Whether the control shows an open query's marker.
    static bool isMarked(const QWidget *control);
    // The column a control answers; empty for none.
    QString columnOf(const QWidget *control) const { return m_columns.value(control); }
    // The menu a right-click on `control` shows (the control's own entries first); the caller owns it.
    QMenu *contextMenu(QWidget *control);
    // 提出质疑 on the field: asks for the text, raises the query; true when one was raised.
    bool raiseOn(QWidget *control);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void unmark(QWidget *control);

    QWidget *m_form;
    db::Connection &m_connection;
    QString m_table;
    std::function<QString()> m_key;
    QHash<const QWidget *, QString> m_columns;
    QHash<QObject *, QWidget *> m_inner;                    // a box's own line edit → the box
    QHash<QWidget *, std::pair<QString, QString>> m_marked; // control → its own style sheet and tooltip
};

} // namespace dataqueries
