/*
 * Manages one named Qt SQL connection, to SQLite or PostgreSQL, and converts stored date values to
 * naive date-times. The connection lives in Qt's registry under connectionName, and each method
 * looks it up there, so open must succeed before database is called.
 */
#include "dbgeral.h"

#include "dbtarget.h"
#include "errors.h"
#include "packet.h"

#include <QCoreApplication>
#include <QSqlError>
#include <QSqlQuery>

namespace adv {

namespace {

QString name()
{
    return QString::fromLatin1(TdtmDBGeral::connectionName);
}

} // namespace

void TdtmDBGeral::open(const QString& target)
{
    // The previous connection goes first, so a failed open leaves none registered under the name.
    close();
    const DbTarget t = parseDbTarget(target);
    QSqlDatabase db;
    if (t.kind == DbTarget::Kind::SQLite) {
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name());
        db.setDatabaseName(t.path);
        // SQLite waits up to 5000 ms for another connection's lock before it reports busy.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    } else {
        db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name());
        db.setHostName(t.host);
        if (t.port > 0)
            db.setPort(t.port);
        db.setDatabaseName(t.name);
        db.setUserName(t.user);
        db.setPassword(t.password);
    }
    if (!db.isValid()) {
        // The local handle must let go before removeDatabase, or Qt warns that the connection is
        // still in use.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name());
        throw Error(QCoreApplication::translate("dbgeral",
                                                "O driver do banco de dados não está instalado."));
    }
    if (!db.open()) {
        // Read before the handle is reset, since the error text comes from it.
        const QString cause = db.lastError().text();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name());
        throw Error(
            QCoreApplication::translate("dbgeral", "Não foi possível abrir o banco de dados: %1")
                .arg(cause));
    }
}

void TdtmDBGeral::close()
{
    if (!QSqlDatabase::contains(name()))
        return;
    {
        // The inner block ends this handle before the removal below; false keeps the lookup from
        // opening the connection.
        QSqlDatabase db = QSqlDatabase::database(name(), false);
        db.close();
    }
    QSqlDatabase::removeDatabase(name());
}

bool TdtmDBGeral::isOpen() const
{
    return QSqlDatabase::contains(name()) && QSqlDatabase::database(name(), false).isOpen();
}

// The returned handle shares the connection, so callers should drop it before close or another
// open.
QSqlDatabase TdtmDBGeral::database() const
{
    if (!isOpen())
        throw Error(
            QCoreApplication::translate("dbgeral", "O banco de dados geral não está aberto."));
    return QSqlDatabase::database(name(), false);
}

QString TdtmDBGeral::driverName() const
{
    return isOpen() ? QSqlDatabase::database(name(), false).driverName() : QString();
}

// Null and unreadable text both give an invalid QDateTime.
QDateTime storedDateTime(const QVariant& value)
{
    if (value.isNull())
        return {};
    if (value.metaType().id() == QMetaType::QDate)
        return naiveDateTime(value.toDate());
    if (value.metaType().id() == QMetaType::QDateTime) {
        const QDateTime dt = value.toDateTime();
        // Only the date and clock time are passed on: 10:30 in any zone stays 10:30.
        return naiveDateTime(dt.date(), dt.time());
    }
    const QString text = value.toString().trimmed();
    if (const auto msecs = parseIsoMsecs(text.toStdString()))
        return naiveFromMsecs(*msecs);
    // Tried only once the ISO parse has failed; takes text such as "2027-01-01 08:30:00".
    const QDateTime spaced = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (spaced.isValid())
        return naiveDateTime(spaced.date(), spaced.time());
    return {};
}

QString databaseTarget(const QString& name)
{
    // The prefixes are case-sensitive, and anything else counts as a SQLite path: "sales.db"
    // becomes "sqlite:sales.db".
    if (name.startsWith(QLatin1String("sqlite:")) ||
        name.startsWith(QLatin1String("postgresql:")) ||
        name.startsWith(QLatin1String("postgres:")))
        return name;
    return QStringLiteral("sqlite:") + name;
}

TdtmDBGeral& dtmDBGeral()
{
    static TdtmDBGeral module;
    return module;
}

} // namespace adv
