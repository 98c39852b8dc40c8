#include "spareblocks.h"

#include <sys/mman.h>
#include <unistd.h>

#include <mutex>
#include <unordered_map>
#include <vector>

namespace adv {

namespace {

// While a limit is set, the blocks are mapped from the system directly, so that one given
// up leaves the process whatever malloc's thresholds have grown to; each is known by its
// address, so one taken from malloc before a limit was set goes back to malloc.
struct Spares
{
    struct Block
    {
        char* at;
        size_t bytes;   // mapped
        size_t written; // its pages in memory
    };
    std::mutex lock;
    std::unordered_map<void*, size_t> mapped; // every block mapped here, idle or not
    std::vector<Block> idle;                  // the oldest first
    size_t written = 0;                       // of the idle blocks: what they hold in memory
    size_t limit = 0;

    void unmap(void* at, size_t bytes)
    {
        munmap(at, bytes);
        mapped.erase(at);
    }
    // Gives up idle blocks, the oldest first, until they hold at most `keep` bytes (the
    // newest are likeliest to fit the next load: the same screen loading again); under
    // the lock.
    void trim(size_t keep)
    {
        size_t drop = 0;
        for (; drop < idle.size() && written > keep; ++drop) {
            unmap(idle[drop].at, idle[drop].bytes);
            written -= idle[drop].written;
        }
        idle.erase(idle.begin(), idle.begin() + std::ptrdiff_t(drop));
    }
};

// Never destroyed: a packet held in a static may be dropped after any static here.
Spares& spares()
{
    static Spares* s = new Spares;
    return *s;
}

thread_local int outgrowing = 0; // OutgrownBlocks alive on this thread

// The bytes of a block's pages in memory: only they cost anything while it is kept.
size_t residentBytes(char* block, size_t bytes)
{
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    constexpr size_t step = Internal::spareBlockUnit;
    unsigned char in[step / 4096];
    size_t pages = 0;
    for (size_t at = 0; at < bytes; at += step) {
        if (page < 4096 || page > step || mincore(block + at, step, in) != 0)
            return bytes; // cannot tell: count it all
        for (size_t i = 0; i < step / page; ++i)
            pages += in[i] & 1;
    }
    return pages * page;
}

size_t rounded(size_t bytes)
{
    return (bytes + Internal::spareBlockUnit - 1) & ~(Internal::spareBlockUnit - 1);
}

} // namespace

void setSpareBlockLimit(size_t bytes)
{
    Spares& s = spares();
    std::lock_guard g(s.lock);
    s.limit = bytes;
    s.trim(bytes);
}

size_t spareBlockLimit()
{
    Spares& s = spares();
    std::lock_guard g(s.lock);
    return s.limit;
}

size_t spareBlockBytes()
{
    Spares& s = spares();
    std::lock_guard g(s.lock);
    return s.written;
}

void releaseSpareBlocks()
{
    Spares& s = spares();
    std::lock_guard g(s.lock);
    s.trim(0);
}

namespace Internal {

OutgrownBlocks::OutgrownBlocks()
{
    ++outgrowing;
}

OutgrownBlocks::~OutgrownBlocks()
{
    --outgrowing;
}

void* takeBlock(size_t bytes)
{
    const size_t n = rounded(bytes);
    Spares& s = spares();
    {
        std::lock_guard g(s.lock);
        if (s.limit == 0)
            return ::operator new(bytes);
        // The smallest that fits, unless it is more than twice the size: that one is left
        // for a load of its own size. The part beyond the size asked for goes back.
        size_t best = s.idle.size();
        for (size_t i = 0; i < s.idle.size(); ++i)
            if (s.idle[i].bytes >= n && s.idle[i].bytes / 2 <= n &&
                (best == s.idle.size() || s.idle[i].bytes < s.idle[best].bytes))
                best = i;
        if (best < s.idle.size()) {
            const Spares::Block b = s.idle[best];
            s.written -= b.written;
            s.idle.erase(s.idle.begin() + std::ptrdiff_t(best));
            if (b.bytes > n) {
                munmap(b.at + n, b.bytes - n);
                s.mapped[b.at] = n;
            }
            return b.at;
        }
    }
    void* p = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    std::lock_guard g(s.lock);
    try {
        s.mapped.emplace(p, n);
    } catch (...) {
        munmap(p, n);
        throw;
    }
    return p;
}

void giveBlock(void* block) noexcept
{
    char* at = static_cast<char*>(block);
    Spares& s = spares();
    std::lock_guard g(s.lock);
    const auto known = s.mapped.find(block);
    if (known == s.mapped.end()) {
        ::operator delete(block);
        return;
    }
    const size_t n = known->second;
    // Only the pages written hold memory: the room past them (a column sized for more
    // rows than came) stays mapped, so that the block fits the same load again, but is
    // not counted.
    const size_t written = outgrowing ? 0 : residentBytes(at, n);
    if (written == 0 || written > s.limit) {
        s.unmap(at, n);
        return;
    }
    try {
        s.idle.push_back({at, n, written});
    } catch (...) {
        s.unmap(at, n);
        return;
    }
    s.written += written;
    s.trim(s.limit);
}

} // namespace Internal
} // namespace adv
