#pragma once
// A small advance-sale database for the report tests, on SQLite or on a throw-away
// PostgreSQL database of the cluster that ADVSALE_TEST_PG names.

#include "appserver.h"
#include "database.h"
#include "fixtures.h"
#include "scratchdatabase.h"

#include <QDate>

namespace advtest {

class ReportDatabase : public adv::fixtures::ScratchDatabase
{
public:
    // Empty db() when PostgreSQL is asked for and no cluster is there (the caller skips).
    explicit ReportDatabase(bool postgres) : ScratchDatabase(postgres, QStringLiteral("report.db"))
    {
        if (!db().isEmpty())
            adv::initDatabase(db());
    }

    // Two branches, three clients, three services and six sales, of which four fall in
    // 01/12/2026 to 03/12/2026: meals 10 and 5,5 (client 000123), 20 (000200) in branch
    // 0001, and 7 (000456) in branch 0002.
    void fill() const
    {
        using namespace adv::fixtures;
        addBranch(db(), QStringLiteral("0001"), QStringLiteral("Matriz Paulista"));
        addBranch(db(), QStringLiteral("0002"), QStringLiteral("Filial Sul"));
        addClient(db(), QStringLiteral("0001"), QStringLiteral("000123"), QStringLiteral("J"),
                  QStringLiteral("12345678000199"), QStringLiteral("Açaí; Cia \"Boa\" Ltda."));
        addClient(db(), QStringLiteral("0001"), QStringLiteral("000200"), QStringLiteral("F"),
                  QString(), QStringLiteral("João Pedro"));
        addClient(db(), QStringLiteral("0002"), QStringLiteral("000456"), QStringLiteral("J"),
                  QString(), QStringLiteral("Cliente Sul"));
        addService(db(), QStringLiteral("0001"), QStringLiteral("00010"), QStringLiteral("Almoço"));
        addService(db(), QStringLiteral("0001"), QStringLiteral("00020"), QStringLiteral("Jantar"));
        addService(db(), QStringLiteral("0002"), QStringLiteral("00010"), QStringLiteral("Almoço"));
        allow(db(), QStringLiteral("0001"), QStringLiteral("000123"),
              {QStringLiteral("00010"), QStringLiteral("00020")});
        allow(db(), QStringLiteral("0001"), QStringLiteral("000200"), {QStringLiteral("00010")});
        allow(db(), QStringLiteral("0002"), QStringLiteral("000456"), {QStringLiteral("00010")});
        const auto sale = [&](const char* b, const char* c, const char* s, int day, double qty,
                              const char* nf = nullptr) {
            std::optional<Invoice> invoice;
            if (nf)
                invoice = Invoice{QString::fromLatin1(nf), QString::fromLatin1(nf)};
            addSale(db(), QString::fromLatin1(b), QString::fromLatin1(c), QString::fromLatin1(s),
                    day > 0 ? QDate(2026, 12, day) : QDate(2026, 11, 30), qty, invoice);
        };
        sale("0001", "000123", "00010", 1, 10, "15");
        sale("0001", "000123", "00020", 2, 5.5);
        sale("0001", "000200", "00010", 3, 20);
        sale("0002", "000456", "00010", 1, 7);
        sale("0002", "000456", "00010", 10, 3);  // after the period
        sale("0001", "000123", "00010", 0, 100); // before it
    }
};

} // namespace advtest
