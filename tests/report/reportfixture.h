#pragma once
// A small advance-sale database for the report tests, on SQLite or on a throw-away
// PostgreSQL database of the cluster that ADVSALE_TEST_PG names (the name is made here,
// never taken from input).

#include "appserver.h"
#include "database.h"
#include "fixtures.h"

#include <QDate>
#include <QTemporaryDir>
#include <QUrl>

#include <atomic>
#include <memory>
#include <unistd.h>

namespace advtest {

class ReportDatabase
{
public:
    // Empty db() when PostgreSQL is asked for and no cluster is there (the caller skips).
    explicit ReportDatabase(bool postgres)
    {
        if (!postgres) {
            m_dir = std::make_unique<QTemporaryDir>();
            m_db = QStringLiteral("sqlite:") + m_dir->filePath(QStringLiteral("report.db"));
        } else {
            m_admin = qEnvironmentVariable("ADVSALE_TEST_PG");
            if (m_admin.isEmpty())
                return;
            static std::atomic<int> n{0};
            m_name = QStringLiteral("advsale_r%1_%2").arg(getpid()).arg(++n);
            admin(QStringLiteral("CREATE DATABASE %1").arg(m_name));
            QUrl url(m_admin);
            url.setPath(QStringLiteral("/") + m_name);
            m_db = url.toString();
        }
        adv::initDatabase(m_db);
    }
    ~ReportDatabase()
    {
        if (!m_name.isEmpty())
            admin(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_name));
    }
    const QString& db() const { return m_db; }

    // Two branches, three clients, three services and six sales, of which four fall in
    // 01/12/2026 to 03/12/2026: meals 10 and 5,5 (client 000123), 20 (000200) in branch
    // 0001, and 7 (000456) in branch 0002.
    void fill() const
    {
        using namespace adv::fixtures;
        addBranch(m_db, QStringLiteral("0001"), QStringLiteral("Matriz Paulista"));
        addBranch(m_db, QStringLiteral("0002"), QStringLiteral("Filial Sul"));
        addClient(m_db, QStringLiteral("0001"), QStringLiteral("000123"), QStringLiteral("J"),
                  QStringLiteral("12345678000199"), QStringLiteral("Açaí; Cia \"Boa\" Ltda."));
        addClient(m_db, QStringLiteral("0001"), QStringLiteral("000200"), QStringLiteral("F"),
                  QString(), QStringLiteral("João Pedro"));
        addClient(m_db, QStringLiteral("0002"), QStringLiteral("000456"), QStringLiteral("J"),
                  QString(), QStringLiteral("Cliente Sul"));
        addService(m_db, QStringLiteral("0001"), QStringLiteral("00010"), QStringLiteral("Almoço"));
        addService(m_db, QStringLiteral("0001"), QStringLiteral("00020"), QStringLiteral("Jantar"));
        addService(m_db, QStringLiteral("0002"), QStringLiteral("00010"), QStringLiteral("Almoço"));
        allow(m_db, QStringLiteral("0001"), QStringLiteral("000123"),
              {QStringLiteral("00010"), QStringLiteral("00020")});
        allow(m_db, QStringLiteral("0001"), QStringLiteral("000200"), {QStringLiteral("00010")});
        allow(m_db, QStringLiteral("0002"), QStringLiteral("000456"), {QStringLiteral("00010")});
        const auto sale = [&](const char* b, const char* c, const char* s, int day, double qty,
                              const char* nf = nullptr) {
            std::optional<Invoice> invoice;
            if (nf)
                invoice = Invoice{QString::fromLatin1(nf), QString::fromLatin1(nf)};
            addSale(m_db, QString::fromLatin1(b), QString::fromLatin1(c), QString::fromLatin1(s),
                    day > 0 ? QDate(2026, 12, day) : QDate(2026, 11, 30), qty, invoice);
        };
        sale("0001", "000123", "00010", 1, 10, "15");
        sale("0001", "000123", "00020", 2, 5.5);
        sale("0001", "000200", "00010", 3, 20);
        sale("0002", "000456", "00010", 1, 7);
        sale("0002", "000456", "00010", 10, 3);  // after the period
        sale("0001", "000123", "00010", 0, 100); // before it
    }

private:
    void admin(const QString& sql) const
    {
        adv::Internal::Connection c(adv::Internal::parseDbTarget(m_admin));
        c.execScript(sql);
    }
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_admin, m_name, m_db;
};

} // namespace advtest
