#pragma once
// The room for the request bodies being read at once, shared fairly: the bodies together
// stay within the room, and no one operator and no one address holds more than its share
// of it (a quarter, or one largest body when that is more). A body over the room or over
// its holder's share is refused alone (503); small bodies take no room, since the
// connections' own bound already holds them.

#include <QString>

#include <map>
#include <mutex>
#include <string>

namespace adv::Internal {

class BodyRoom
{
public:
    static constexpr qint64 smallBody = 64 * 1024;

    BodyRoom(qint64 room, qint64 largestBody);

    // A reservation of `bytes` for `operatorCode` from `address`; false (nothing taken)
    // when it does not fit. A small body always fits and takes nothing.
    bool reserve(const std::string& address, const QString& operatorCode, qint64 bytes);
    void release(const std::string& address, const QString& operatorCode, qint64 bytes);

    qint64 share() const { return m_share; }

private:
    const qint64 m_room;
    const qint64 m_share;
    std::mutex m_mx;
    qint64 m_taken = 0;
    std::map<std::string, qint64> m_byAddress;
    std::map<QString, qint64> m_byOperator;
};

} // namespace adv::Internal
