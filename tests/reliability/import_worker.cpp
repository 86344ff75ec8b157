// Runs one import as the import window does (empty the staging tables, stage, find duplicates, merge
// replacing them), for the crash test to kill at any moment.  Says "merging" just before the merge.
#include "exchange/Exchange.h"

#include "db/Connection.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: qsd_import_worker DB KEY WORKBOOK\n");
        return 2;
    }
    try {
        db::Connection connection;
        connection.open(args[1], args[2]);
        if (!exchange::emptyStaging(connection))
            throw db::Error(QStringLiteral("staging tables not emptied"));
        exchange::stageWorkbook(connection, args[3]);
        const exchange::Duplicates duplicates = exchange::findDuplicates(connection);
        std::printf("merging\n");
        std::fflush(stdout);
        exchange::merge(connection, duplicates);
        std::printf("merged\n");
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
