#pragma once
// Large blocks of dropped packets kept for the next load. A period loaded again then
// writes into pages the process already has, instead of the kernel handing out and
// zeroing fresh ones (for a large period that is most of what it costs beyond the rows'
// own work). The cell columns' and record tables' blocks of spareBlockUnit and more go
// through here, rounded up to whole units so that the next load's blocks of about the
// same size fit them; smaller ones stay with malloc, which keeps them anyway. Idle blocks
// are kept while their pages in memory stay within the limit, the oldest given up first.
// The limit is 0 (nothing kept) unless the process sets one: the client does, a server
// wants its memory back after a large answer.

#include "advsale_data_export.h"

#include <cstddef>
#include <new>

namespace adv {

// The bytes in memory that idle blocks may hold; 0 (the default) keeps none.
ADVSALE_DATA_EXPORT void setSpareBlockLimit(size_t bytes);
ADVSALE_DATA_EXPORT size_t spareBlockLimit();
// What the client application keeps: a period of 2,000,000 rows (about 215 MB of cells
// and records) and a smaller one beside it.
constexpr size_t clientSpareBlockLimit = size_t(256) << 20;
// The bytes in memory of the idle blocks kept now.
ADVSALE_DATA_EXPORT size_t spareBlockBytes();
// Gives every idle block back.
ADVSALE_DATA_EXPORT void releaseSpareBlocks();

namespace Internal {

constexpr size_t spareBlockUnit = size_t(1) << 20;

// While one lives on a thread, the blocks given back there are not kept: a column that
// outgrows its block while it is filled or edited would otherwise keep both.
class ADVSALE_DATA_EXPORT OutgrownBlocks
{
public:
    OutgrownBlocks();
    ~OutgrownBlocks();
    OutgrownBlocks(const OutgrownBlocks&) = delete;
    OutgrownBlocks& operator=(const OutgrownBlocks&) = delete;
};

// A block of at least `bytes` (rounded up to whole units): a kept one that fits, else a
// new one. Throws std::bad_alloc.
ADVSALE_DATA_EXPORT void* takeBlock(size_t bytes);
// Keeps a block from takeBlock (the oldest idle ones given up to stay within the limit),
// or frees it when it holds nothing or the limit is too small for it.
ADVSALE_DATA_EXPORT void giveBlock(void* block) noexcept;

// A vector allocator that leaves new elements uninitialised: a decoder sizes its columns
// once and writes every cell, so zeroing them first would be a wasted pass over memory.
// With Reuse, its large blocks go through the spare blocks: for vectors whose every
// element is written (a kept block's pages are in memory already, and stay so while it is
// used again). Without, for room that may stay mostly unwritten, such as a text arena.
template <typename T, bool Reuse = true> struct CellAllocator
{
    using value_type = T;
    template <typename U> struct rebind
    {
        using other = CellAllocator<U, Reuse>;
    };
    CellAllocator() = default;
    template <typename U> CellAllocator(const CellAllocator<U, Reuse>&) noexcept {}
    T* allocate(size_t n)
    {
        const size_t bytes = n * sizeof(T);
        if (Reuse && bytes >= spareBlockUnit)
            return static_cast<T*>(takeBlock(bytes));
        return static_cast<T*>(::operator new(bytes));
    }
    void deallocate(T* p, size_t n) noexcept
    {
        const size_t bytes = n * sizeof(T);
        if (Reuse && bytes >= spareBlockUnit)
            giveBlock(p);
        else
            ::operator delete(p);
    }
    template <typename U> void construct(U* p) noexcept { ::new (static_cast<void*>(p)) U; }
    template <typename U, typename... A> void construct(U* p, A&&... a)
    {
        ::new (static_cast<void*>(p)) U(static_cast<A&&>(a)...);
    }
    template <typename U> bool operator==(const CellAllocator<U, Reuse>&) const noexcept
    {
        return true;
    }
};

} // namespace Internal
} // namespace adv
