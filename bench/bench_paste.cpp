// Pasted rows against rows saved one by one, on a real server over loopback (SQLite, WAL,
// synchronous FULL), timed alternately in the same run (see paired.h):
//   paste_2000_vs_single_saves: 2,000 rows as the paste saves them (the block's text read
//   into rows, the client's services asked for once, then SetVendaAntec with the rows in
//   change logs of 500, stored row by row) against the same 2,000 rows saved as a typed row
//   is (one SetVendaAntec call with a one-change log, one commit, per row).
// Besides, the anchor with the service check a typed row also makes before its save
// (GetVdServico per row), which is what a person pays per typed row.
// Each run takes new dates, so every row is stored (and checked as stored).
// Usage: bench_paste [rows]
#include "appserver.h"
#include "benchclient.h"
#include "database.h"
#include "dateroutines.h"
#include "delimitedtext.h"
#include "field.h"
#include "fixtures.h"
#include "netconnection.h"
#include "operationnames.h"
#include "packet.h"
#include "paired.h"
#include "routines.h"
#include "serverclient.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace ops = adv::contract::ops;

using namespace adv;
using bench::connectTo;
const QByteArray& benchToken = bench::serviceToken;

namespace {

constexpr int rowsPerCall = 500; // as the screen sends them

const QList<FieldDesc> saleFields = bench::saleDeltaFields();

Change insertOf(const QString& service, const QDateTime& date, double qty)
{
    return Change{
        Change::Op::Insert,
        {},
        {QStringLiteral("0001"), QStringLiteral("C1"), service, date, qty, QVariant(), QVariant()}};
}

// The block a spreadsheet would give: service, date, quantity with a decimal comma.
QString block(int rows, int firstDay)
{
    QString text;
    for (int i = 0; i < rows; ++i) {
        const QDate d = QDate(2030, 1, 1).addDays(firstDay + i / 2);
        text += QStringLiteral("%1\t%2\t%3,5\n")
                    .arg(i % 2 ? QStringLiteral("20") : QStringLiteral("10"),
                         d.toString(QStringLiteral("dd/MM/yyyy")))
                    .arg(i % 9 + 1);
    }
    return text;
}

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "bench_paste: %s\n", what);
    std::exit(1);
}

} // namespace

namespace fx = adv::fixtures;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : bench::sized(2000, 20);
    QTemporaryDir dir;
    const QString db = QStringLiteral("sqlite:") + dir.filePath(QStringLiteral("bench.db"));
    initDatabase(db);
    fx::addBranch(db, QStringLiteral("0001"), QStringLiteral("Filial"), QDate(2030, 1, 1));
    fx::addClient(db, QStringLiteral("0001"), QStringLiteral("C1"), QStringLiteral("J"),
                  QStringLiteral("11222333000181"), QStringLiteral("Cliente Ltda"));
    fx::addService(db, QStringLiteral("0001"), QStringLiteral("00010"), QStringLiteral("Almoço"));
    fx::addService(db, QStringLiteral("0001"), QStringLiteral("00020"), QStringLiteral("Jantar"));
    fx::allow(db, QStringLiteral("0001"), QStringLiteral("C1"),
              {QStringLiteral("00010"), QStringLiteral("00020")});

    AppServer server(fx::serverOptions(db, benchToken));
    server.start();
    auto net = connectTo(server.port());

    int day = 0; // every run takes new days
    int stored = 0;
    auto paste = [&] {
        const QList<DelimitedRow> cells = parseDelimitedText(block(rows, day));
        day += rows;
        const Packet services = PacketOf(CheckResultServ(
            net->AppServer().call(
                ops::GetVdServico,
                QVariantList{QStringLiteral("0001"), QStringLiteral("T"), QStringLiteral("C1")}),
            true, 0));
        if (services.rowCount() != 2)
            fail("the client's services were not found");
        Delta d;
        d.fields = saleFields;
        for (qsizetype from = 0; from < cells.size(); from += rowsPerCall) {
            d.changes.clear();
            for (qsizetype i = from; i < std::min(cells.size(), from + rowsPerCall); ++i) {
                const QStringList& c = cells[i].cells;
                d.changes << insertOf(Ajusta(c[0], 5), DateFromText(c[1]), *parseFloatBr(c[2]));
            }
            QVariantList args{QVariant::fromValue(d), QVariantList()};
            net->AppServer().call(ops::SetVendaAntec, args);
            if (!args.value(1).toList().isEmpty())
                fail("a pasted row was refused");
            stored += int(d.changes.size());
        }
    };
    auto single = [&](bool withServiceCheck) {
        const QList<DelimitedRow> cells = parseDelimitedText(block(rows, day));
        day += rows;
        Delta d;
        d.fields = saleFields;
        for (const DelimitedRow& r : cells) {
            const QString service = Ajusta(r.cells[0], 5);
            if (withServiceCheck)
                CheckResultServ(net->AppServer().call(ops::GetVdServico,
                                                      QVariantList{QStringLiteral("0001"), service,
                                                                   QStringLiteral("C1")}),
                                true, 0);
            d.changes = {insertOf(service, DateFromText(r.cells[1]), *parseFloatBr(r.cells[2]))};
            QVariantList args{QVariant::fromValue(d)};
            if (!net->AppServer().call(ops::SetVendaAntec, args).toString().isEmpty())
                fail("a single save was refused");
            ++stored;
        }
    };

    std::printf("Paste against single saves, SQLite, %d rows a run\n", rows);
    const bench::Paired p = bench::paired(5, paste, [&] { single(false); });
    bench::printPaired("paste / single saves", "paste", "single", p);
    const bench::Paired typed = bench::paired(3, paste, [&] { single(true); });
    bench::printPaired("paste / single saves with the service check", "paste", "typed", typed);
    const int expected = rows * int(p.ratio.size() * 2 + typed.ratio.size() * 2);
    if (stored != expected || fx::countSales(db, QStringLiteral("0001")) != expected)
        fail("not every row was stored");
    bench::measure("paste_2000_vs_single_saves", bench::spread(p.ratio).median, true, 0.25);
    bench::printMeasures();
    return 0;
}
