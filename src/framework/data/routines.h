#pragma once
// Host routines that need no window: code completion, the masks of registration numbers
// and dates, the error message that ends an action, and the result envelope of the
// application server.

#include "advsale_data_export.h"

#include <QString>
#include <QVariant>

namespace adv {

class Packet;

// The stored form of a code of `width` characters: blanks trimmed, a shorter code padded
// on the left with "0"; an empty code stays empty and a longer one is only trimmed.
ADVSALE_DATA_EXPORT QString Ajusta(const QString& code, int width);

// True when the text is empty once blanks are trimmed.
ADVSALE_DATA_EXPORT bool EmptyString(const QString& text);

// Edit mask of the registration number of a person type: "F" (CPF), "J" (CNPJ), else "".
ADVSALE_DATA_EXPORT QString PictPess(const QString& personType);

// Edit mask of date fields (day/month/year).
ADVSALE_DATA_EXPORT QString DateMask();

// Shows `text` as an error, then ends the current action with the silent abort.
[[noreturn]] ADVSALE_DATA_EXPORT void MensErro(const QString& text);
// Same; when `endAction` is false it only shows the text and returns.
ADVSALE_DATA_EXPORT void MensErro(const QString& text, bool endAction);

// Ends the current action without a message.
[[noreturn]] ADVSALE_DATA_EXPORT void SilentAbort();

// Takes apart the server's result envelope: {"ok":true,"data":X} gives X;
// {"ok":false,"message":"t"} raises Error(t) (when `raise` is false it gives an invalid
// QVariant instead); anything else raises Error. The last argument is kept for the
// callers' form and has no use.
ADVSALE_DATA_EXPORT QVariant CheckResultServ(const QVariant& answer, bool raise = true, int = 0);

// The data packet of a server answer's data part; anything else raises Error before a
// dataset is touched.
ADVSALE_DATA_EXPORT Packet PacketOf(const QVariant& value);

} // namespace adv
