#pragma once
// Secrets kept in files (the shared service token, a TLS key): a file that other users
// may read or write is refused, and so is a token too short to resist guessing.

#include "advsale_data_export.h"

#include <QByteArray>
#include <QString>

namespace adv {

// The shortest shared token accepted, in bytes.
constexpr int minTokenBytes = 32;

// Throws adv::Error when `path` cannot be read or grants any access to its group or to
// other users.
ADVSALE_DATA_EXPORT void checkPrivateFile(const QString& path);

// The token on the file's first line, without surrounding blanks. Throws adv::Error when
// the file is not private (checkPrivateFile), belongs to another user, sits in a folder
// its group or others may write, is empty or holds fewer than minTokenBytes.
ADVSALE_DATA_EXPORT QByteArray readTokenFile(const QString& path);

} // namespace adv
