/*
 * Frames the gathered text as HTTP chunks and writes them one at a time: enqueue starts a write
 * when nothing else is queued, and sent then starts the next or reports the end. The producing
 * thread alone uses m_text and m_started; m_mutex guards the queue, the flags and m_ended, which
 * the completions also use. The object must be owned by a shared_ptr, since each write's callback
 * holds one.
 */
#include "streamwriter.h"

#include <charconv>

namespace adv::Internal {

StreamWriter::StreamWriter(std::string head, Send send, std::size_t blockBytes,
                           int blocksOnTheirWay)
    : m_head(std::move(head)), m_send(std::move(send)), m_blockBytes(blockBytes),
      m_limit(blocksOnTheirWay)
{
}

void StreamWriter::flush()
{
    if (m_text.size() < m_blockBytes)
        return;
    {
        std::unique_lock lock(m_mutex);
        // The chunk being written counts towards the limit, as it leaves the queue only in sent.
        m_room.wait(lock, [this] { return m_failed || int(m_queue.size()) < m_limit; });
        if (m_failed)
            throw ConnectionGone();
    }
    sendChunk(false);
}

void StreamWriter::finish(Ended ended)
{
    {
        std::lock_guard lock(m_mutex);
        // Set before the last chunk is queued, since its write may complete at once.
        m_ended = std::move(ended);
    }
    sendChunk(true);
}

void StreamWriter::abandon(Ended ended)
{
    bool now = false;
    {
        std::lock_guard lock(m_mutex);
        m_ended = std::move(ended);
        m_ending = true;
        m_failed = true; // what is on its way still goes; nothing more is added
        // With nothing queued no completion will come, so the end is told here; otherwise sent
        // tells it.
        now = m_queue.empty();
    }
    if (now)
        m_ended(false);
}

// One chunk of the text gathered (with the header before the first); the last chunk after
// it when `last`.
void StreamWriter::sendChunk(bool last)
{
    std::string bytes;
    bytes.reserve(m_text.size() + (m_started ? 0 : m_head.size() + 32) + 16);
    if (!m_started) {
        bytes = std::move(m_head);
        bytes += "Transfer-Encoding: chunked\r\n\r\n";
        m_started = true;
    }
    // An empty chunk would have size 0, which ends the body. Sizes are in hexadecimal: 262144
    // bytes give 40000.
    if (!m_text.empty()) {
        char size[16];
        const auto end = std::to_chars(size, size + sizeof size, m_text.size(), 16).ptr;
        bytes.append(size, size_t(end - size));
        bytes += "\r\n";
        bytes += m_text;
        bytes += "\r\n";
        m_text.clear();
    }
    if (last)
        bytes += "0\r\n\r\n";
    enqueue(std::move(bytes), last);
}

void StreamWriter::enqueue(std::string bytes, bool last)
{
    bool first = false;
    {
        std::lock_guard lock(m_mutex);
        if (m_failed)
            throw ConnectionGone();
        m_ending = last;
        m_queue.push_back(std::move(bytes));
        first = m_queue.size() == 1;
    }
    if (first)
        sendNext();
}

void StreamWriter::sendNext()
{
    std::string_view bytes;
    {
        std::lock_guard lock(m_mutex);
        // The view stays valid while others are queued: push_back on a deque moves no element.
        bytes = m_queue.front(); // stays where it is until written: only its end pops it
    }
    m_send(bytes, [self = shared_from_this()](bool ok) { self->sent(ok); });
}

void StreamWriter::sent(bool ok)
{
    bool more = false;
    Ended ended;
    bool endOk = false;
    {
        std::lock_guard lock(m_mutex);
        m_queue.pop_front();
        if (!ok) {
            m_failed = true;
            m_queue.clear();
        }
        more = !m_queue.empty();
        if (!more && m_ending && m_ended) {
            endOk = !m_failed;
            // Taken out under the lock and called after it, so the end is told once and the
            // callback may take locks.
            ended = std::move(m_ended);
            m_ended = nullptr;
        }
    }
    m_room.notify_all();
    if (more)
        sendNext();
    else if (ended)
        ended(endOk);
}

} // namespace adv::Internal
