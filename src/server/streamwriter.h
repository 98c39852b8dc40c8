#pragma once
// An answer sent while it is produced. The operation appends its text on a worker thread;
// each full block goes to the connection as one HTTP chunk, with at most a few blocks on
// their way: the worker waits for the client to take them, so what the server holds stays
// a few blocks whatever the answer's size. An answer that never fills its first block is
// not sent from here: the caller sends it whole, as any other answer.

#include "operations.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>

namespace adv::Internal {

// Thrown to the operation when the connection can no longer take its answer.
class ConnectionGone : public std::runtime_error
{
public:
    ConnectionGone() : std::runtime_error("a conexão com o cliente caiu durante a resposta") {}
};

class StreamWriter : public AnswerOut, public std::enable_shared_from_this<StreamWriter>
{
public:
    // Writes `bytes` on the connection, from its own thread, and calls `done(ok)` once they
    // are written or the connection failed. Calls come one at a time, in order.
    using Send = std::function<void(std::string_view bytes, std::function<void(bool)> done)>;
    // Told, once, how a started answer ended: `ok` when all of it was written.
    using Ended = std::function<void(bool ok)>;

    // `head`: the status line and header fields, each line ended, without the blank line.
    StreamWriter(std::string head, Send send, std::size_t blockBytes = 256 * 1024,
                 int blocksOnTheirWay = 2);

    std::string& text() override { return m_text; }
    // Sends a block once the text has one; waits while the blocks on their way are at their
    // limit; throws ConnectionGone when the connection failed.
    void flush() override;
    // Whether part of the answer went to the connection (its header did).
    bool started() const { return m_started; }
    // For an answer not started: its whole text.
    std::string takeText() { return std::move(m_text); }
    // The end of a started answer: the rest of the text and the last chunk. Throws
    // ConnectionGone when the connection failed already.
    void finish(Ended ended);
    // A started answer that cannot be completed: what was sent stays without the last chunk,
    // so the client sees a cut answer and never takes it as whole.
    void abandon(Ended ended);

private:
    void sendChunk(bool last);
    void enqueue(std::string bytes, bool last);
    void sendNext();
    void sent(bool ok);

    std::string m_head;
    Send m_send;
    const std::size_t m_blockBytes;
    const int m_limit;
    std::string m_text; // the worker's only
    bool m_started = false;

    std::mutex m_mutex;
    std::condition_variable m_room;
    std::deque<std::string> m_queue; // front: the one being written
    bool m_failed = false;
    bool m_ending = false;
    Ended m_ended;
};

} // namespace adv::Internal
