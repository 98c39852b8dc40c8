#pragma once
// A raw deflate stream made of blocks deflated on a few threads at once and joined in
// order, as pigz does: every block but the last ends on a byte boundary (a sync flush), so
// the blocks' outputs follow one another as one stream; each block is primed with the end
// of the one before, so little is lost to the cut. The CRC-32 of the whole input is
// combined from the blocks'. The output goes to `sink` on the caller's thread, in order.

#include "advsale_report_export.h"

#include <QByteArrayView>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace adv {

class ADVSALE_REPORT_EXPORT BlockDeflate
{
public:
    using Sink = std::function<void(QByteArrayView)>;
    // zlib's `level`; `threads` workers (at least one).
    BlockDeflate(int level, int threads, Sink sink);
    ~BlockDeflate();
    BlockDeflate(const BlockDeflate&) = delete;
    BlockDeflate& operator=(const BlockDeflate&) = delete;

    // An empty buffer to fill (one given back by an earlier block, so its pages are
    // already there).
    std::string buffer();
    // Queues `block` for deflating; waits while too many are in flight, writing out the
    // finished ones. Throws what the sink throws, or std::bad_alloc.
    void push(std::string&& block);
    // Pushes `last` as the stream's end and writes out everything.
    void finish(std::string&& last);

    uint32_t crc() const { return m_crc; }
    uint64_t size() const { return m_size; }

private:
    struct Job;
    void work();
    void writeOldest();

    const int m_level;
    Sink m_sink;
    std::mutex m_mutex;
    std::condition_variable m_wake, m_done;
    std::deque<std::unique_ptr<Job>> m_jobs; // in stream order
    size_t m_next = 0;                       // first job no worker took yet
    std::vector<std::string> m_free;
    std::string m_tail; // the last bytes pushed, the next block's dictionary
    bool m_stop = false;
    size_t m_inFlight;
    uint32_t m_crc = 0;
    uint64_t m_size = 0;
    std::vector<std::thread> m_threads;
};

} // namespace adv
