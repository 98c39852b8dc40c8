#include "authentication.h"

#include "identity.h"

#include <cctype>

namespace adv::Internal {

namespace {

bool sameSecret(std::string_view a, std::string_view b)
{
    // Time independent of where the first difference lies.
    unsigned char diff = a.size() == b.size() ? 0 : 1;
    for (size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ (i < b.size() ? b[i] : 0));
    return diff == 0;
}

} // namespace

std::optional<std::string_view> bearerCredentials(std::string_view value)
{
    constexpr std::string_view scheme = "bearer ";
    if (value.size() <= scheme.size())
        return std::nullopt;
    for (size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(value[i])) != scheme[i])
            return std::nullopt;
    value.remove_prefix(scheme.size());
    while (!value.empty() && value.front() == ' ')
        value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
        value.remove_suffix(1);
    if (value.empty())
        return std::nullopt;
    return value;
}

Authenticator::Authenticator(QByteArray serviceToken, qint64 sessionIdleSeconds)
    : m_serviceToken(std::move(serviceToken)), m_sessionIdleSeconds(sessionIdleSeconds)
{
}

std::optional<QString> Authenticator::identify(std::string_view authorization,
                                               const std::function<Connection&()>& connection,
                                               const LaterWrite& later) const
{
    const std::optional<std::string_view> credentials = bearerCredentials(authorization);
    if (!credentials)
        return std::nullopt;
    if (!m_serviceToken.isEmpty() &&
        sameSecret(*credentials,
                   std::string_view(m_serviceToken.constData(), size_t(m_serviceToken.size()))))
        return serviceOperator;
    // Session tokens are 64 hex digits; anything else is not looked up.
    if (credentials->size() != 64)
        return std::nullopt;
    return sessionOperator(connection(),
                           QByteArray(credentials->data(), qsizetype(credentials->size())),
                           m_sessionIdleSeconds, 0, later);
}

} // namespace adv::Internal
