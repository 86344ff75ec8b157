#include "DialogScript.h"

#include "Application.h"
#include "db/Connection.h"

#include <QPushButton>
#include <QTest>

using namespace testsupport;

// An engine error that no handler catches reaches the standard error box, and the application goes on.
class TestAppErrors : public QObject {
    Q_OBJECT
private slots:
    void uncaughtEngineErrorIsShownNotFatal()
    {
        DialogScript script;
        QPushButton button;
        int clicks = 0;
        QObject::connect(&button, &QPushButton::clicked, [&] {
            ++clicks;
            throw db::Error(u"database is locked"_qs);
        });
        script.expectOk(u"database is locked"_qs).expectOk(u"database is locked"_qs);
        QTest::mouseClick(&button, Qt::LeftButton);
        QTest::mouseClick(&button, Qt::LeftButton);
        QCOMPARE(clicks, 2);
        QCOMPARE(script.last().icon, ui::Icon::Critical);
        QVERIFY(script.done());
    }
};

int main(int argc, char *argv[])
{
    QsdApplication app(argc, argv);
    TestAppErrors test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_app_errors.moc"
