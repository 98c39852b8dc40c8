#pragma once
// Who is calling, decided from the Authorization header alone, before any byte of the
// body is read: the shared service token acts as the service operator, a session token
// (POST /session) as the operator who signed in.

#include "database.h"
#include "identity.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <string_view>

namespace adv::Internal {

class Authenticator
{
public:
    // An empty service token accepts sessions only.
    Authenticator(QByteArray serviceToken, qint64 sessionIdleSeconds);

    // The operator code named by the header's value ("Bearer <token>", the scheme in any
    // case); nullopt when the value (empty for an absent header) names none. `connection`
    // is asked for only when a session has to be looked up.
    // A session's writes (its last use refreshed, its end) go to `later` when given (see
    // sessionOperator).
    std::optional<QString> identify(std::string_view authorization,
                                    const std::function<Connection&()>& connection,
                                    const LaterWrite& later = {}) const;

private:
    QByteArray m_serviceToken;
    qint64 m_sessionIdleSeconds;
};

// The credentials of "Bearer <credentials>", the scheme name in any case; nullopt for any
// other scheme.
std::optional<std::string_view> bearerCredentials(std::string_view authorization);

} // namespace adv::Internal
