#pragma once

#include "doubleentry/Reentry.h"

#include <QDialog>

#include <optional>
#include <vector>

class QAbstractButton;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QTableWidget;

namespace db {
class Connection;
}

// "二次录入": a stored questionnaire typed again with every answer hidden.  The stored row is read only
// when the clerk asks for the compare, so nothing of the first typing can be seen or reached before; then
// each field that differs is shown beside the first typing, the clerk picks the right value (or types it
// again), and the questionnaire is stored with those values together with its verification.
class ReentryDialog : public QDialog {
    Q_OBJECT
public:
    // `heading`: what names the questionnaire (identification()), so that the clerk finds the paper.
    ReentryDialog(db::Connection &connection, catalogue::Kind kind, const QString &guid, const QString &heading,
                  const QString &user, QWidget *parent = nullptr);

    QLabel *heading = nullptr;
    QStackedWidget *pages = nullptr;
    QTableWidget *resolution = nullptr; // the differing fields, on the second page
    QPushButton *compareButton = nullptr;
    QPushButton *storeButton = nullptr;
    QPushButton *cancelButton = nullptr;

    // The second typing as the questionnaire would store it, aligned with form(kind).questions.
    QStringList typedValues() const;

public slots:
    void runCompare();
    void store();
    // Esc, the close button and 取消: anything typed is dropped only when the clerk says so.
    void reject() override;

private:
    struct Input {
        int question = -1;
        doubleentry::Control control = doubleentry::Control::Line;
        QComboBox *combo = nullptr;
        QLineEdit *edit = nullptr;
        QPlainTextEdit *memo = nullptr;         // where the form takes several lines
        QLineEdit *text = nullptr;              // the text of "其它" or "有"
        std::vector<QAbstractButton *> buttons; // the items' check boxes, or 是 and 否
    };
    struct Row {
        doubleentry::Disagreement disagreement;
        QComboBox *choice = nullptr;
        QLineEdit *retype = nullptr;
        QPlainTextEdit *retypeLines = nullptr; // instead of retype, for several lines
        QWidget *retypeBox() const;
        QString retyped() const;
    };
    QWidget *buildEntry();
    bool anythingTyped() const;
    void leave(); // rejected without asking: nothing typed can be kept
    void showDisagreements(const std::vector<doubleentry::Disagreement> &found);
    void save(const std::vector<doubleentry::FieldChoice> &choices);

    db::Connection &m_connection;
    catalogue::Kind m_kind;
    QString m_guid;
    QString m_user;
    std::vector<Input> m_inputs;
    std::optional<QStringList> m_stored; // read at the compare
    std::vector<Row> m_rows;
};
