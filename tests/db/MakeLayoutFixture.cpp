// Makes the fixture of the layout this program writes: FOLDER/layoutN.db (N its version) and the dump
// of every row of it beside it, layoutN.json.  Run once when a layout is about to change, and commit
// both; the tests of the later program open a copy of the file and compare it with the dump.
#include "LayoutFixture.h"

#include "db/Connection.h"
#include "db/Migrations.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_layout_fixture FOLDER\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    const QString name = u"layout%1"_qs.arg(db::migrations::kCurrentVersion);
    const QString file = folder.filePath(name + u".db"_qs), dumped = folder.filePath(name + u".json"_qs);
    try {
        layoutfixture::make(file);
        db::Connection c;
        c.open(file, layoutfixture::key());
        const QByteArray text = QJsonDocument(layoutfixture::dump(c)).toJson(QJsonDocument::Indented);
        c.execScript(u"PRAGMA wal_checkpoint(TRUNCATE)"_qs); // one file to commit
        c.close();
        QFile out(dumped);
        if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly) || out.write(text) != text.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(dumped));
            return 1;
        }
    } catch (const db::Error &e) {
        std::fprintf(stderr, "%s\n", e.message().toLocal8Bit().constData());
        return 1;
    }
    std::printf("%s\n%s\n", qPrintable(file), qPrintable(dumped));
    return 0;
}
