#include "dbgeral.h"

#include "errors.h"
#include "packet.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

namespace adv {

namespace {

QString name()
{
    return QString::fromLatin1(TdtmDBGeral::connectionName);
}

} // namespace

void TdtmDBGeral::open(const QString& target)
{
    close();
    QSqlDatabase db;
    if (target.startsWith(QLatin1String("sqlite:"))) {
        const QString path = target.mid(7);
        if (path.isEmpty())
            throw Error(QStringLiteral("Banco de dados não informado."));
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name());
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    } else if (target.startsWith(QLatin1String("postgresql://")) ||
               target.startsWith(QLatin1String("postgres://"))) {
        const QUrl url(target);
        if (!url.isValid() || url.path().size() < 2)
            throw Error(QStringLiteral("Endereço do banco de dados inválido."));
        db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name());
        db.setHostName(url.host().isEmpty() ? QStringLiteral("localhost") : url.host());
        if (url.port() > 0)
            db.setPort(url.port());
        db.setDatabaseName(url.path().mid(1));
        db.setUserName(url.userName(QUrl::FullyDecoded));
        db.setPassword(url.password(QUrl::FullyDecoded));
    } else {
        throw Error(QStringLiteral("Tipo de banco de dados desconhecido: use \"sqlite:CAMINHO\" "
                                   "ou \"postgresql://...\"."));
    }
    if (!db.isValid()) {
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name());
        throw Error(QStringLiteral("O driver do banco de dados não está instalado."));
    }
    if (!db.open()) {
        const QString cause = db.lastError().text();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name());
        throw Error(QStringLiteral("Não foi possível abrir o banco de dados: %1").arg(cause));
    }
}

void TdtmDBGeral::close()
{
    if (!QSqlDatabase::contains(name()))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(name(), false);
        db.close();
    }
    QSqlDatabase::removeDatabase(name());
}

bool TdtmDBGeral::isOpen() const
{
    return QSqlDatabase::contains(name()) && QSqlDatabase::database(name(), false).isOpen();
}

QSqlDatabase TdtmDBGeral::database() const
{
    if (!isOpen())
        throw Error(QStringLiteral("O banco de dados geral não está aberto."));
    return QSqlDatabase::database(name(), false);
}

QString TdtmDBGeral::driverName() const
{
    return isOpen() ? QSqlDatabase::database(name(), false).driverName() : QString();
}

QDateTime storedDateTime(const QVariant& value)
{
    if (value.isNull())
        return {};
    if (value.metaType().id() == QMetaType::QDate)
        return naiveDateTime(value.toDate());
    if (value.metaType().id() == QMetaType::QDateTime) {
        const QDateTime dt = value.toDateTime();
        return naiveDateTime(dt.date(), dt.time());
    }
    const QString text = value.toString().trimmed();
    if (const auto msecs = parseIsoMsecs(text.toStdString()))
        return naiveFromMsecs(*msecs);
    const QDateTime spaced = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (spaced.isValid())
        return naiveDateTime(spaced.date(), spaced.time());
    return {};
}

QString databaseTarget(const QString& name)
{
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
