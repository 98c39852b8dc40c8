/*
 * Refuses secret files that users other than the owner could read or change, and reads the shared
 * token from one that passes. Every refusal is thrown as an Error worded for the user. The token
 * reader applies the general privacy check first, then its own demands on owner, folder and
 * length, before it returns anything.
 */
#include "secretfile.h"

#include "errors.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace adv {

void checkPrivateFile(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists() || !info.isReadable())
        throw Error(QCoreApplication::translate("secretfile", "Não foi possível ler o arquivo %1.")
                        .arg(path));
    constexpr QFile::Permissions shared = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                          QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    // One bit in common is enough: mode 0600 passes, while 0640 sets ReadGroup and is refused. The
    // owner's own bits are not looked at.
    if (info.permissions() & shared)
        throw Error(QCoreApplication::translate(
                        "secretfile", "O arquivo %1 pode ser lido ou alterado por outros usuários; "
                                      "deixe-o só para o dono (chmod 600 %1).")
                        .arg(path));
}

QByteArray readTokenFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw Error(QCoreApplication::translate("secretfile",
                                                "Não foi possível ler o arquivo do token %1: %2")
                        .arg(path, f.errorString()));
    checkPrivateFile(path);
    // Whoever may replace the file, or the folder's entry for it, may choose the token.
    const QFileInfo info(path);
    // Compared with the effective user, the identity the process opens files under, not the one
    // that started it.
    if (info.ownerId() != uint(::geteuid()))
        throw Error(QCoreApplication::translate("secretfile",
                                                "O arquivo do token %1 pertence a outro usuário; "
                                                "ele deve pertencer ao usuário que o lê.")
                        .arg(path));
    const QFileInfo folder(info.absolutePath());
    // Only write permission counts here: a 0755 folder passes, 0775 does not.
    if (folder.permissions() & (QFile::WriteGroup | QFile::WriteOther))
        throw Error(QCoreApplication::translate(
                        "secretfile", "O arquivo do token %1 está numa pasta que outros usuários "
                                      "podem alterar (%2); guarde-o numa pasta só do dono.")
                        .arg(path, info.absolutePath()));
    // Trimming comes before the length test, so the line end does not count: 31 ASCII characters
    // and a newline leave 31 bytes, one under the minimum.
    const QByteArray token = f.readLine().trimmed();
    if (token.isEmpty())
        throw Error(QStringLiteral("O arquivo do token %1 está vazio.").arg(path));
    if (token.size() < minTokenBytes)
        throw Error(QCoreApplication::translate(
                        "secretfile", "O token do arquivo %1 é curto demais: use pelo menos %2 "
                                      "caracteres.")
                        .arg(path)
                        .arg(minTokenBytes));
    return token;
}

} // namespace adv
