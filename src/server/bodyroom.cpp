#include "bodyroom.h"

#include <algorithm>

namespace adv::Internal {

BodyRoom::BodyRoom(qint64 room, qint64 largestBody)
    : m_room(room), m_share(std::max(room / 4, largestBody))
{
}

bool BodyRoom::reserve(const std::string& address, const QString& op, qint64 bytes)
{
    if (bytes <= smallBody)
        return true;
    std::lock_guard l(m_mx);
    qint64& a = m_byAddress[address];
    qint64& o = m_byOperator[op];
    if (m_taken + bytes > m_room || a + bytes > m_share || o + bytes > m_share) {
        if (a == 0)
            m_byAddress.erase(address);
        if (o == 0)
            m_byOperator.erase(op);
        return false;
    }
    m_taken += bytes;
    a += bytes;
    o += bytes;
    return true;
}

void BodyRoom::release(const std::string& address, const QString& op, qint64 bytes)
{
    if (bytes <= smallBody)
        return;
    std::lock_guard l(m_mx);
    m_taken -= bytes;
    if (const auto it = m_byAddress.find(address);
        it != m_byAddress.end() && (it->second -= bytes) <= 0)
        m_byAddress.erase(it);
    if (const auto it = m_byOperator.find(op);
        it != m_byOperator.end() && (it->second -= bytes) <= 0)
        m_byOperator.erase(it);
}

} // namespace adv::Internal
