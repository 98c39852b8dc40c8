#pragma once
// A fresh database per test case (a temporary SQLite file, or a new PostgreSQL database
// when ADVSALE_TEST_BACKEND=postgresql and ADVSALE_TEST_PG are set) and a real server on a
// free loopback port.

#include "appserver.h"
#include "database.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <atomic>
#include <memory>
#include <unistd.h>

namespace advtest {

inline bool wantPostgres()
{
    return qEnvironmentVariable("ADVSALE_TEST_BACKEND") == QLatin1String("postgresql");
}

class TestDatabase
{
public:
    // Empty db() when the backend is not available (the caller skips).
    TestDatabase()
    {
        if (!wantPostgres()) {
            m_dir = std::make_unique<QTemporaryDir>();
            m_db = QStringLiteral("sqlite:") + m_dir->filePath(QStringLiteral("test.db"));
            return;
        }
        m_admin = qEnvironmentVariable("ADVSALE_TEST_PG");
        if (m_admin.isEmpty())
            return;
        static std::atomic<int> n{0};
        m_name = QStringLiteral("advsale_t%1_%2").arg(getpid()).arg(++n);
        adminExec(QStringLiteral("CREATE DATABASE %1").arg(m_name));
        QUrl url(m_admin);
        url.setPath(QStringLiteral("/") + m_name);
        m_db = url.toString();
    }
    ~TestDatabase()
    {
        if (!m_name.isEmpty())
            adminExec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_name));
    }
    const QString& db() const { return m_db; }
    bool isPostgres() const { return !m_name.isEmpty(); }

private:
    // Database names are generated here, never taken from input.
    void adminExec(const QString& sql)
    {
        adv::Internal::Connection c(adv::Internal::parseDbTarget(m_admin));
        c.execScript(sql);
    }
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_admin, m_name, m_db;
};

} // namespace advtest
