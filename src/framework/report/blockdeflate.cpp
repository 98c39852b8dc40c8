/*
 * Compresses a stream block by block on worker threads, while the caller's thread queues the
 * blocks and passes the results on in order. A job enters m_jobs from push or finish, is taken by
 * a worker through m_next, and leaves from the front once marked done. The mutex covers changes to
 * the queue, m_next, m_stop and the jobs' marks. The tail, spare buffers, checksum and size are
 * used without it, so one thread must make the calls, with finish last.
 */
#include "blockdeflate.h"

#include <zlib.h>

#include <algorithm>
#include <new>

namespace adv {

namespace {

constexpr size_t kWindow = 32768; // deflate's window: what a block may refer back to

} // namespace

struct BlockDeflate::Job
{
    std::string in, dictionary, out;
    uint32_t crc = 0;
    bool last = false;
    bool done = false;
    bool failed = false;
};

BlockDeflate::BlockDeflate(int level, int threads, Sink sink)
    : m_level(level), m_sink(std::move(sink)), m_inFlight(size_t(std::max(threads, 1)) * 2)
{
    for (int i = 0; i < std::max(threads, 1); ++i)
        m_threads.emplace_back([this] { work(); });
}

BlockDeflate::~BlockDeflate()
{
    {
        const std::lock_guard lock(m_mutex);
        // Workers leave at their next look at this flag even with jobs still queued, so output not
        // yet written is dropped.
        m_stop = true;
    }
    m_wake.notify_all();
    for (std::thread& t : m_threads)
        t.join();
}

std::string BlockDeflate::buffer()
{
    if (m_free.empty())
        return {};
    std::string b = std::move(m_free.back());
    m_free.pop_back();
    return b;
}

void BlockDeflate::push(std::string&& block)
{
    auto job = std::make_unique<Job>();
    job->in = std::move(block);
    job->dictionary = std::move(m_tail);
    const size_t keep = std::min(job->in.size(), kWindow);
    // A block of 100000 bytes leaves its last 32768, from offset 67232; one of 1000 leaves just
    // those 1000, as older bytes are not carried over.
    m_tail.assign(job->in, job->in.size() - keep, keep);
    {
        const std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
    // Only the calling thread adds or removes jobs, so it can read the size unlocked. With 4
    // threads the limit is 8, and at most 7 jobs stay queued.
    while (m_jobs.size() >= m_inFlight)
        writeOldest();
    // What is finished goes out now, so that little waits in memory.
    for (;;) {
        {
            const std::lock_guard lock(m_mutex);
            if (m_jobs.empty() || !m_jobs.front()->done)
                break;
        }
        writeOldest();
    }
}

void BlockDeflate::finish(std::string&& last)
{
    auto job = std::make_unique<Job>();
    job->in = std::move(last);
    job->dictionary = std::move(m_tail);
    job->last = true;
    {
        const std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
    while (!m_jobs.empty())
        writeOldest();
}

void BlockDeflate::writeOldest()
{
    std::unique_ptr<Job> job;
    {
        std::unique_lock lock(m_mutex);
        m_done.wait(lock, [&] { return m_jobs.front()->done; });
        job = std::move(m_jobs.front());
        m_jobs.pop_front();
        // The front job was already taken, so the index shifts down with the queue: 3 becomes 2
        // and still names the same job.
        --m_next;
    }
    if (job->failed)
        throw std::bad_alloc(); // deflate fails for want of memory only
    m_sink(QByteArrayView(job->out.data(), qsizetype(job->out.size())));
    m_crc = uint32_t(crc32_combine(m_crc, job->crc, z_off_t(job->in.size())));
    m_size += job->in.size();
    job->in.clear();
    m_free.push_back(std::move(job->in));
}

void BlockDeflate::work()
{
    z_stream z{};
    // Negative window bits select raw deflate, without header or trailer. A worker whose setup
    // fails still takes jobs and marks them failed; otherwise writeOldest would wait forever.
    const bool ready = deflateInit2(&z, m_level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    for (;;) {
        Job* job = nullptr;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [&] { return m_stop || m_next < m_jobs.size(); });
            if (m_stop)
                break;
            job = m_jobs[m_next++].get();
        }
        bool ok = ready && deflateReset(&z) == Z_OK;
        if (ok && !job->dictionary.empty())
            ok = deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(job->dictionary.data()),
                                      uInt(job->dictionary.size())) == Z_OK;
        if (ok) {
            // The end of a block but the last is a sync flush: an empty stored block that
            // leaves the stream on a byte boundary, not final.
            try {
                // deflate is called once per job, so its whole output must fit here. An exception
                // leaving the thread would end the process, hence the catch.
                job->out.resize(deflateBound(&z, uLong(job->in.size())) + 64);
            } catch (const std::bad_alloc&) {
                ok = false;
            }
        }
        if (ok) {
            z.next_in = reinterpret_cast<Bytef*>(job->in.data());
            z.avail_in = uInt(job->in.size());
            z.next_out = reinterpret_cast<Bytef*>(job->out.data());
            z.avail_out = uInt(job->out.size());
            const int r = deflate(&z, job->last ? Z_FINISH : Z_SYNC_FLUSH);
            ok = z.avail_in == 0 && (job->last ? r == Z_STREAM_END : r == Z_OK);
            job->out.resize(job->out.size() - z.avail_out);
            job->crc = uint32_t(
                crc32(0, reinterpret_cast<const Bytef*>(job->in.data()), uInt(job->in.size())));
        }
        {
            const std::lock_guard lock(m_mutex);
            // Set last, under the mutex, so that whoever sees it also sees the finished output and
            // checksum.
            job->done = true;
            job->failed = !ok;
        }
        m_done.notify_all();
    }
    if (ready)
        deflateEnd(&z);
}

} // namespace adv
