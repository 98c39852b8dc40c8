#include "dbtarget.h"

#include "errors.h"

#include <QUrl>

namespace adv {

namespace {

DbTarget sqliteTarget(const QString& path)
{
    if (path.isEmpty())
        throw Error(QStringLiteral("Endereço de banco de dados inválido: falta o caminho "
                                   "do arquivo SQLite."));
    DbTarget t;
    t.kind = DbTarget::Kind::SQLite;
    t.path = path;
    return t;
}

DbTarget postgresqlTarget(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    DbTarget t;
    t.kind = DbTarget::Kind::PostgreSQL;
    t.host = url.host().isEmpty() ? QStringLiteral("localhost") : url.host();
    t.port = url.port(-1);
    t.user = url.userName(QUrl::FullyDecoded);
    t.password = url.password(QUrl::FullyDecoded);
    t.name = url.path(QUrl::FullyDecoded).mid(1);
    if (!url.isValid() || t.name.isEmpty() || t.name.contains(QLatin1Char('/')))
        throw Error(QStringLiteral("Endereço de banco de dados inválido: use "
                                   "postgresql://usuario[:senha]@servidor[:porta]/banco."));
    return t;
}

} // namespace

DbTarget parseDbTarget(const QString& text)
{
    if (text.startsWith(QLatin1String("sqlite:")))
        return sqliteTarget(text.mid(7));
    if (text.startsWith(QLatin1String("postgresql://")) ||
        text.startsWith(QLatin1String("postgres://")))
        return postgresqlTarget(text);
    throw Error(QStringLiteral("Endereço de banco de dados inválido: use sqlite:CAMINHO ou "
                               "postgresql://usuario@servidor[:porta]/banco."));
}

} // namespace adv
