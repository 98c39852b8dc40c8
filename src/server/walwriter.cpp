#include "walwriter.h"

#include <sqlite3.h>

#include <algorithm>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

namespace adv::Internal {

namespace {

constexpr char vfsName[] = "advsale-wal";
constexpr size_t frameHeaderBytes = 24;
// A commit of many pages is written in pieces of at most this size (SQLite's unix VFS takes
// less than 128 KiB in one write).
constexpr size_t maxPending = size_t(64) << 10;

sqlite3_vfs* g_base = nullptr;

// A file of the wrapping VFS: the base VFS's file follows this header in the same block
// (szOsFile), so it lives and dies with it.
struct File
{
    sqlite3_file base; // our methods
    sqlite3_file* real;
    bool wal;
    bool commitHeader; // the last write held is the header of a commit's frame
    sqlite3_int64 pendingAt;
    std::vector<char>* pending; // writes held, contiguous from pendingAt
    sqlite3_int64 readAt;       // where the last call, a read, began; else -1
    // A database's file and its log, linked while both are open: the database file's
    // shared-memory locks say when a write transaction ends.
    File* log;
    File* db;
    const void* name; // a database's file: the name it was opened by
};

// The database files open through this VFS, by the name SQLite opened them with (a log's
// name leads back to it).
std::mutex g_filesLock;
std::unordered_map<const void*, File*>& databaseFiles()
{
    static auto* files = new std::unordered_map<const void*, File*>;
    return *files;
}

File* self(sqlite3_file* f)
{
    return reinterpret_cast<File*>(f);
}

int flush(File* f)
{
    if (!f->pending || f->pending->empty())
        return SQLITE_OK;
    int rc = SQLITE_OK;
    const std::vector<char>& p = *f->pending;
    for (size_t done = 0; done < p.size() && rc == SQLITE_OK; done += maxPending) {
        const size_t n = std::min(maxPending, p.size() - done);
        rc = f->real->pMethods->xWrite(f->real, p.data() + done, int(n),
                                       f->pendingAt + sqlite3_int64(done));
    }
    f->pending->clear();
    f->commitHeader = false;
    return rc;
}

// The frame header at byte 4 holds the database's size after a commit, and 0 otherwise.
bool isCommitHeader(const void* data, int amount)
{
    if (amount != int(frameHeaderBytes))
        return false;
    const auto* p = static_cast<const unsigned char*>(data);
    return (p[4] | p[5] | p[6] | p[7]) != 0;
}

int xClose(sqlite3_file* file)
{
    File* f = self(file);
    const int flushed = flush(f);
    {
        std::lock_guard<std::mutex> l(g_filesLock);
        if (f->db)
            f->db->log = nullptr;
        if (f->log)
            f->log->db = nullptr;
        if (f->name) {
            const auto it = databaseFiles().find(f->name);
            if (it != databaseFiles().end() && it->second == f)
                databaseFiles().erase(it);
        }
    }
    const int rc = f->real->pMethods ? f->real->pMethods->xClose(f->real) : SQLITE_OK;
    delete f->pending;
    f->pending = nullptr;
    return flushed != SQLITE_OK ? flushed : rc;
}

int xRead(sqlite3_file* file, void* buf, int amount, sqlite3_int64 offset)
{
    File* f = self(file);
    if (const int rc = flush(f); rc != SQLITE_OK)
        return rc;
    f->readAt = offset;
    return f->real->pMethods->xRead(f->real, buf, amount, offset);
}

// Frames go into the log as a header and a page each, in two writes: those of a commit are
// held and written at once when its last page comes (or before anything else touches the
// file), so that a commit costs the kernel one write instead of two a page. Nothing of the
// commit is visible to a reader before the last write (the log's index is updated after
// it), so holding them changes nothing another connection can see.
int xWrite(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset)
{
    File* f = self(file);
    if (!f->wal)
        return f->real->pMethods->xWrite(f->real, data, amount, offset);
    // A frame read back and its header written again: SQLite mends the log's checksums
    // this way after a commit overwrote a frame of its own transaction, and the commit
    // frame's header is then its last write, with no sync after it under
    // synchronous=NORMAL. Held, it would leave the commit unreadable after a crash.
    const bool rewritten = offset == f->readAt;
    f->readAt = -1;
    if (rewritten) {
        f->commitHeader = false; // a read flushed all that was held
        return f->real->pMethods->xWrite(f->real, data, amount, offset);
    }
    std::vector<char>& p = *f->pending;
    if (!p.empty() && f->pendingAt + sqlite3_int64(p.size()) != offset)
        if (const int rc = flush(f); rc != SQLITE_OK)
            return rc;
    if (p.empty())
        f->pendingAt = offset;
    const bool endsCommit = f->commitHeader && amount != int(frameHeaderBytes);
    try {
        p.insert(p.end(), static_cast<const char*>(data), static_cast<const char*>(data) + amount);
    } catch (const std::bad_alloc&) {
        // No room to hold it (nothing may be thrown through SQLite): written as it comes.
        if (const int rc = flush(f); rc != SQLITE_OK)
            return rc;
        f->commitHeader = isCommitHeader(data, amount); // its page is then written at once
        return f->real->pMethods->xWrite(f->real, data, amount, offset);
    }
    f->commitHeader = isCommitHeader(data, amount);
    if (endsCommit || p.size() >= maxPending)
        return flush(f);
    return SQLITE_OK;
}

int xTruncate(sqlite3_file* file, sqlite3_int64 size)
{
    File* f = self(file);
    if (const int rc = flush(f); rc != SQLITE_OK)
        return rc;
    return f->real->pMethods->xTruncate(f->real, size);
}

int xSync(sqlite3_file* file, int flags)
{
    File* f = self(file);
    if (const int rc = flush(f); rc != SQLITE_OK)
        return rc;
    return f->real->pMethods->xSync(f->real, flags);
}

int xFileSize(sqlite3_file* file, sqlite3_int64* size)
{
    File* f = self(file);
    if (const int rc = flush(f); rc != SQLITE_OK)
        return rc;
    return f->real->pMethods->xFileSize(f->real, size);
}

int xLock(sqlite3_file* file, int level)
{
    File* f = self(file);
    return f->real->pMethods->xLock(f->real, level);
}

int xUnlock(sqlite3_file* file, int level)
{
    File* f = self(file);
    return f->real->pMethods->xUnlock(f->real, level);
}

int xCheckReservedLock(sqlite3_file* file, int* out)
{
    File* f = self(file);
    return f->real->pMethods->xCheckReservedLock(f->real, out);
}

int xFileControl(sqlite3_file* file, int op, void* arg)
{
    File* f = self(file);
    if (const int rc = flush(f); rc != SQLITE_OK)
        return rc;
    return f->real->pMethods->xFileControl(f->real, op, arg);
}

int xSectorSize(sqlite3_file* file)
{
    File* f = self(file);
    return f->real->pMethods->xSectorSize(f->real);
}

int xDeviceCharacteristics(sqlite3_file* file)
{
    File* f = self(file);
    return f->real->pMethods->xDeviceCharacteristics(f->real);
}

int xShmMap(sqlite3_file* file, int region, int size, int extend, void volatile** out)
{
    File* f = self(file);
    return f->real->pMethods->xShmMap(f->real, region, size, extend, out);
}

int xShmLock(sqlite3_file* file, int offset, int n, int flags)
{
    File* f = self(file);
    // The log's write lock (lock 0) let go: what this connection's log still holds, frames
    // of a transaction rolled back after its pages spilled, is written first, as SQLite's
    // own VFS wrote it at once. Held, it would land later over what another connection
    // commits at the same place in the log.
    int flushed = SQLITE_OK;
    if ((flags & SQLITE_SHM_UNLOCK) && offset == 0 && f->log)
        flushed = flush(f->log);
    const int rc = f->real->pMethods->xShmLock(f->real, offset, n, flags);
    return rc != SQLITE_OK ? rc : flushed;
}

void xShmBarrier(sqlite3_file* file)
{
    File* f = self(file);
    f->real->pMethods->xShmBarrier(f->real);
}

int xShmUnmap(sqlite3_file* file, int deleteFlag)
{
    File* f = self(file);
    return f->real->pMethods->xShmUnmap(f->real, deleteFlag);
}

int xFetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** out)
{
    File* f = self(file);
    *out = nullptr;
    if (f->real->pMethods->iVersion < 3)
        return SQLITE_OK; // no memory map: SQLite reads the page instead
    if (const int rc = flush(f); rc != SQLITE_OK)
        return rc;
    return f->real->pMethods->xFetch(f->real, offset, amount, out);
}

int xUnfetch(sqlite3_file* file, sqlite3_int64 offset, void* p)
{
    File* f = self(file);
    if (f->real->pMethods->iVersion < 3)
        return SQLITE_OK;
    return f->real->pMethods->xUnfetch(f->real, offset, p);
}

// The base's methods are called for every method of version 3; SQLite's own VFS for this
// system (unix) has them all. xFetch and xUnfetch are checked, being of version 3 only.
const sqlite3_io_methods methods = {3,
                                    xClose,
                                    xRead,
                                    xWrite,
                                    xTruncate,
                                    xSync,
                                    xFileSize,
                                    xLock,
                                    xUnlock,
                                    xCheckReservedLock,
                                    xFileControl,
                                    xSectorSize,
                                    xDeviceCharacteristics,
                                    xShmMap,
                                    xShmLock,
                                    xShmBarrier,
                                    xShmUnmap,
                                    xFetch,
                                    xUnfetch};

int xOpen(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags)
{
    File* f = self(file);
    f->real = reinterpret_cast<sqlite3_file*>(f + 1);
    f->wal = false;
    f->commitHeader = false;
    f->pendingAt = 0;
    f->readAt = -1;
    f->pending = nullptr;
    f->log = f->db = nullptr;
    f->name = nullptr;
    f->base.pMethods = nullptr;
    sqlite3_vfs* base = static_cast<sqlite3_vfs*>(vfs->pAppData);
    const int rc = base->xOpen(base, name, f->real, flags, outFlags);
    if (!f->real->pMethods)
        return rc; // nothing to close: SQLite calls no method of a file that failed to open
    if (rc == SQLITE_OK && (flags & SQLITE_OPEN_MAIN_DB) && name) {
        std::lock_guard<std::mutex> l(g_filesLock);
        try {
            databaseFiles()[name] = f;
            f->name = name;
        } catch (const std::bad_alloc&) {
            // its log then passes its writes as they come
        }
    }
    if (flags & SQLITE_OPEN_WAL) {
        f->pending = new (std::nothrow) std::vector<char>();
        if (f->pending && rc == SQLITE_OK && name) {
            std::lock_guard<std::mutex> l(g_filesLock);
            const auto it = databaseFiles().find(sqlite3_filename_database(name));
            if (it != databaseFiles().end() && !it->second->log) {
                f->db = it->second;
                f->db->log = f;
            }
        }
        // Without its buffer or its database's file, the log's writes pass as they come.
        f->wal = f->pending && f->db;
    }
    f->base.pMethods = &methods;
    return rc;
}

int xDelete(sqlite3_vfs* vfs, const char* name, int syncDir)
{
    sqlite3_vfs* base = static_cast<sqlite3_vfs*>(vfs->pAppData);
    return base->xDelete(base, name, syncDir);
}

int xAccess(sqlite3_vfs* vfs, const char* name, int flags, int* out)
{
    sqlite3_vfs* base = static_cast<sqlite3_vfs*>(vfs->pAppData);
    return base->xAccess(base, name, flags, out);
}

int xFullPathname(sqlite3_vfs* vfs, const char* name, int n, char* out)
{
    sqlite3_vfs* base = static_cast<sqlite3_vfs*>(vfs->pAppData);
    return base->xFullPathname(base, name, n, out);
}

void* xDlOpen(sqlite3_vfs* vfs, const char* name)
{
    sqlite3_vfs* base = static_cast<sqlite3_vfs*>(vfs->pAppData);
    return base->xDlOpen(base, name);
}

void xDlError(sqlite3_vfs* vfs, int n, char* out)
{
    sqlite3_vfs* base = static_cast<sqlite3_vfs*>(vfs->pAppData);
    base->xDlError(base, n, out);
}

void (*xDlSym(sqlite3_vfs* vfs, void* handle, const char* symbol))(void)
{
    sqlite3_vfs* base = static_cast<sqlite3_vfs*>(vfs->pAppData);
    return base->xDlSym(base, handle, symbol);
}

void xDlClose(sqlite3_vfs* vfs, void* handle)
{
    sqlite3_vfs* base = static_cast<sqlite3_vfs*>(vfs->pAppData);
    base->xDlClose(base, handle);
}

int xRandomness(sqlite3_vfs* vfs, int n, char* out)
{
    sqlite3_vfs* base = static_cast<sqlite3_vfs*>(vfs->pAppData);
    return base->xRandomness(base, n, out);
}

int xSleep(sqlite3_vfs* vfs, int micros)
{
    sqlite3_vfs* base = static_cast<sqlite3_vfs*>(vfs->pAppData);
    return base->xSleep(base, micros);
}

int xCurrentTime(sqlite3_vfs* vfs, double* out)
{
    sqlite3_vfs* base = static_cast<sqlite3_vfs*>(vfs->pAppData);
    return base->xCurrentTime(base, out);
}

int xGetLastError(sqlite3_vfs* vfs, int n, char* out)
{
    sqlite3_vfs* base = static_cast<sqlite3_vfs*>(vfs->pAppData);
    return base->xGetLastError ? base->xGetLastError(base, n, out) : 0;
}

int xCurrentTimeInt64(sqlite3_vfs* vfs, sqlite3_int64* out)
{
    sqlite3_vfs* base = static_cast<sqlite3_vfs*>(vfs->pAppData);
    return base->xCurrentTimeInt64(base, out);
}

sqlite3_vfs g_vfs;

} // namespace

const char* walWriterVfs()
{
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] {
        g_base = sqlite3_vfs_find(nullptr);
        // The base's version 2 calls are used (xCurrentTimeInt64); version 3's system-call
        // overrides are only for tests of SQLite itself.
        if (!g_base || g_base->iVersion < 2)
            return;
        g_vfs = sqlite3_vfs{};
        g_vfs.iVersion = 2;
        g_vfs.szOsFile = int(sizeof(File)) + g_base->szOsFile;
        g_vfs.mxPathname = g_base->mxPathname;
        g_vfs.zName = vfsName;
        g_vfs.pAppData = g_base;
        g_vfs.xOpen = xOpen;
        g_vfs.xDelete = xDelete;
        g_vfs.xAccess = xAccess;
        g_vfs.xFullPathname = xFullPathname;
        g_vfs.xDlOpen = xDlOpen;
        g_vfs.xDlError = xDlError;
        g_vfs.xDlSym = xDlSym;
        g_vfs.xDlClose = xDlClose;
        g_vfs.xRandomness = xRandomness;
        g_vfs.xSleep = xSleep;
        g_vfs.xCurrentTime = xCurrentTime;
        g_vfs.xGetLastError = xGetLastError;
        g_vfs.xCurrentTimeInt64 = xCurrentTimeInt64;
        ok = sqlite3_vfs_register(&g_vfs, 0) == SQLITE_OK;
    });
    return ok ? vfsName : nullptr;
}

} // namespace adv::Internal
