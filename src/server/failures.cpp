/*
 * Turns one server fault into a short text for the client and a detailed line for the log, tied
 * together by a fresh random id.
 */
#include "failures.h"

#include <QRandomGenerator>

namespace adv::Internal {

Failure describeFailure(bool unavailable, const std::string& operation, const QString& cause)
{
    Failure f;
    f.id =
        QStringLiteral("%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    f.clientText =
        unavailable
            ? QStringLiteral("Banco de dados indisponível no momento; tente de novo em instantes "
                             "(erro %1).")
                  .arg(f.id)
            : QStringLiteral("Erro interno do servidor de aplicação (erro %1).").arg(f.id);
    // Line breaks in the cause become spaces to keep the entry on one line. All four values go
    // into a single arg() call, so a percent sign in the cause is not taken for a placeholder.
    f.logLine = QStringLiteral("advsale-server: erro %1 em %2 (%3): %4")
                    .arg(f.id, QString::fromStdString(operation.empty() ? "-" : operation),
                         unavailable ? QStringLiteral("503") : QStringLiteral("500"),
                         QString(cause).replace(u'\n', u' '));
    return f;
}

} // namespace adv::Internal
