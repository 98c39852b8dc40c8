/*
 * Formats codes and masks as plain text functions, and turns failures into exceptions: user errors
 * are shown first and can end in Abort, while malformed or refused server answers become Error. A
 * server answer goes through CheckResultServ() to get its data, which PacketOf() can then check
 * for a packet.
 */
#include "routines.h"

#include "errors.h"
#include "interaction.h"
#include "packet.h"

#include <QCoreApplication>
#include <QVariantMap>

namespace adv {

QString Ajusta(const QString& code, int width)
{
    const QString trimmed = code.trimmed();
    // With width 4, " 12 " becomes "0012"; the empty test keeps a blank code from turning into
    // "0000".
    if (trimmed.isEmpty() || trimmed.size() >= width)
        return trimmed;
    return trimmed.rightJustified(width, QLatin1Char('0'));
}

bool EmptyString(const QString& text)
{
    return text.trimmed().isEmpty();
}

QString PictPess(const QString& personType)
{
    const QString type = personType.trimmed();
    if (type == QLatin1String("F"))
        return QStringLiteral("000.000.000-00;0;_");
    if (type == QLatin1String("J"))
        return QStringLiteral("00.000.000/0000-00;0;_");
    return QString();
}

QString DateMask()
{
    return QStringLiteral("!99/99/9999;1;_");
}

void MensErro(const QString& text)
{
    interaction().showMessage(MessageKind::Error, text);
    throw Abort();
}

void MensErro(const QString& text, bool endAction)
{
    // The one-argument overload throws, so the text is not shown twice.
    if (endAction)
        MensErro(text);
    interaction().showMessage(MessageKind::Error, text);
}

void SilentAbort()
{
    throw Abort();
}

QVariant CheckResultServ(const QVariant& answer, bool raise, int)
{
    const Error invalid(
        QCoreApplication::translate("routines", "Resposta inválida do servidor de aplicação."));
    if (answer.metaType().id() != QMetaType::QVariantMap)
        throw invalid;
    const QVariantMap envelope = answer.toMap();
    const QVariant ok = envelope.value(QStringLiteral("ok"));
    // The type must be exactly bool; a 1 or a "true" is rejected, not converted.
    if (ok.metaType().id() != QMetaType::Bool)
        throw invalid;
    if (ok.toBool()) {
        const auto data = envelope.constFind(QStringLiteral("data"));
        if (data == envelope.constEnd())
            throw invalid;
        return *data;
    }
    // Turning `raise` off silences only a well-formed refusal; a malformed answer has already
    // thrown by now.
    if (!raise)
        return QVariant();
    const QString message = envelope.value(QStringLiteral("message")).toString();
    throw Error(
        message.trimmed().isEmpty()
            ? QCoreApplication::translate("routines", "O servidor de aplicação recusou a operação.")
            : message);
}

Packet PacketOf(const QVariant& value)
{
    // Checked first because value<Packet>() would quietly give a default-constructed packet for an
    // unrelated type.
    if (value.metaType() != QMetaType::fromType<Packet>())
        throw Error(
            QCoreApplication::translate("routines", "Resposta inválida do servidor de aplicação."));
    return value.value<Packet>();
}

} // namespace adv
