#include "db/file/LogFiles.h"

#include <sqlcipher/sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace db::files {

namespace {

sqlite3_vfs *engineVfs = nullptr;

// The engine's own file layer, below ours.
sqlite3_vfs *below()
{
    return engineVfs;
}

// Bytes gathered into one write, or read ahead in one read: the engine's own layer writes at most
// 128 KB at a time.
constexpr int kGather = 96 * 1024;

// Our part of an open file; the engine's own file follows it in the same allocation.
struct File {
    sqlite3_file base;
    sqlite3_file *real;
    bool gathers; // a database or its log
    bool log;
    bool mainDb;
    int lockLevel; // as this layer last granted it
    // Writes not yet passed on: `size` bytes from `offset`, under `pendingLock`.
    char *data;
    int size;
    sqlite3_int64 offset;
    // A log read in order (as a checkpoint reads it) is read ahead: `aheadSize` bytes from
    // `aheadOffset`, good while no shared-memory call was made since (`aheadCalls`).  Only the thread
    // that uses the file touches them.
    char *ahead;
    int aheadSize;
    sqlite3_int64 aheadOffset;
    unsigned aheadCalls;
    sqlite3_int64 readEnd; // where the last read ended
};

constexpr std::size_t kFileSize = (sizeof(File) + 15) / 16 * 16;

// Files holding writes not yet passed on.  A commit's log and a checkpoint's copy into the database
// are written at the latest by the file's sync, which the engine makes before it lets other
// connections read them (synchronous = FULL, as every connection sets); every lock and shared-memory
// call writes them too, so that nothing is published that is not in the file even without that sync.
std::mutex pendingLock;
std::vector<File *> pending;
int stickyError = SQLITE_OK; // a write at a shared-memory call failed: every later write or sync fails

// Counts the shared-memory calls: any of them may begin a new view of a log (a read transaction, a
// checkpoint, a restart of the log by another copy), after which nothing read ahead is used.
std::atomic<unsigned> shmCalls{0};

struct Watch {
    std::function<void(long long)> *moved = nullptr;
    long long pages = 0;
};
thread_local Watch watch;

void counted(int bytes)
{
    if (!watch.moved || bytes < 512)
        return;
    if (++watch.pages % 128 == 0)
        (*watch.moved)(watch.pages);
}

sqlite3_file *real(sqlite3_file *f)
{
    return reinterpret_cast<File *>(f)->real;
}

// Under pendingLock.
int flushLocked(File *f)
{
    if (f->size == 0)
        return SQLITE_OK;
    const int rc = f->real->pMethods->xWrite(f->real, f->data, f->size, f->offset);
    f->size = 0;
    pending.erase(std::remove(pending.begin(), pending.end(), f), pending.end());
    return rc;
}

int flush(sqlite3_file *file)
{
    auto *f = reinterpret_cast<File *>(file);
    if (!f->gathers)
        return SQLITE_OK;
    const std::lock_guard lock(pendingLock);
    if (stickyError != SQLITE_OK)
        return stickyError;
    return flushLocked(f);
}

void flushAll()
{
    ++shmCalls;
    const std::lock_guard lock(pendingLock);
    while (!pending.empty())
        if (const int rc = flushLocked(pending.back()); rc != SQLITE_OK && stickyError == SQLITE_OK)
            stickyError = rc;
}

int xClose(sqlite3_file *file)
{
    auto *f = reinterpret_cast<File *>(file);
    int rc = flush(file);
    {
        const std::lock_guard lock(pendingLock);
        pending.erase(std::remove(pending.begin(), pending.end(), f), pending.end());
    }
    std::free(f->data);
    f->data = nullptr;
    std::free(f->ahead);
    f->ahead = nullptr;
    const int closed = f->real->pMethods->xClose(f->real);
    return rc != SQLITE_OK ? rc : closed;
}

// A read of the log that follows the last one closely (the next frame) is served from a piece read ahead.
int readLog(File *f, void *out, int amount, sqlite3_int64 offset)
{
    const unsigned calls = shmCalls.load();
    if (f->aheadSize > 0 && f->aheadCalls == calls && offset >= f->aheadOffset
        && offset + amount <= f->aheadOffset + f->aheadSize) {
        std::memcpy(out, f->ahead + (offset - f->aheadOffset), std::size_t(amount));
        f->readEnd = offset + amount;
        return SQLITE_OK;
    }
    const bool inOrder = f->readEnd > 0 && offset >= f->readEnd && offset <= f->readEnd + 64;
    f->readEnd = offset + amount;
    f->aheadSize = 0;
    sqlite3_int64 size = 0;
    if (!inOrder || amount > kGather / 4 || f->real->pMethods->xFileSize(f->real, &size) != SQLITE_OK
        || size - offset < amount)
        return f->real->pMethods->xRead(f->real, out, amount, offset);
    if (!f->ahead && !(f->ahead = static_cast<char *>(std::malloc(kGather))))
        return f->real->pMethods->xRead(f->real, out, amount, offset);
    const int piece = int(std::min<sqlite3_int64>(kGather, size - offset));
    if (f->real->pMethods->xRead(f->real, f->ahead, piece, offset) != SQLITE_OK)
        return f->real->pMethods->xRead(f->real, out, amount, offset);
    f->aheadOffset = offset;
    f->aheadSize = piece;
    f->aheadCalls = calls;
    std::memcpy(out, f->ahead, std::size_t(amount));
    return SQLITE_OK;
}

int xRead(sqlite3_file *file, void *out, int amount, sqlite3_int64 offset)
{
    counted(amount);
    if (const int rc = flush(file); rc != SQLITE_OK)
        return rc;
    auto *f = reinterpret_cast<File *>(file);
    if (f->log)
        return readLog(f, out, amount, offset);
    return real(file)->pMethods->xRead(real(file), out, amount, offset);
}

int xWrite(sqlite3_file *file, const void *data, int amount, sqlite3_int64 offset)
{
    counted(amount);
    auto *f = reinterpret_cast<File *>(file);
    f->aheadSize = 0;
    if (!f->gathers)
        return f->real->pMethods->xWrite(f->real, data, amount, offset);
    const std::lock_guard lock(pendingLock);
    if (stickyError != SQLITE_OK)
        return stickyError;
    if (f->size > 0 && offset == f->offset + f->size && f->size + amount <= kGather) {
        std::memcpy(f->data + f->size, data, std::size_t(amount));
        f->size += amount;
        return SQLITE_OK;
    }
    if (const int rc = flushLocked(f); rc != SQLITE_OK)
        return rc;
    if (amount >= kGather / 2)
        return f->real->pMethods->xWrite(f->real, data, amount, offset);
    if (!f->data && !(f->data = static_cast<char *>(std::malloc(kGather))))
        return f->real->pMethods->xWrite(f->real, data, amount, offset);
    std::memcpy(f->data, data, std::size_t(amount));
    f->size = amount;
    f->offset = offset;
    pending.push_back(f);
    return SQLITE_OK;
}

int xTruncate(sqlite3_file *file, sqlite3_int64 size)
{
    reinterpret_cast<File *>(file)->aheadSize = 0;
    if (const int rc = flush(file); rc != SQLITE_OK)
        return rc;
    return real(file)->pMethods->xTruncate(real(file), size);
}

int xSync(sqlite3_file *file, int flags)
{
    if (const int rc = flush(file); rc != SQLITE_OK)
        return rc;
    return real(file)->pMethods->xSync(real(file), flags);
}

int xFileSize(sqlite3_file *file, sqlite3_int64 *size)
{
    if (const int rc = flush(file); rc != SQLITE_OK)
        return rc;
    return real(file)->pMethods->xFileSize(real(file), size);
}

int xLock(sqlite3_file *file, int level)
{
    if (const int rc = flush(file); rc != SQLITE_OK)
        return rc;
    auto *f = reinterpret_cast<File *>(file);
    const int rc = f->real->pMethods->xLock(f->real, level);
    if (rc != SQLITE_OK)
        return rc;
    if (f->mainDb && f->lockLevel == SQLITE_LOCK_NONE) {
        // A restore renames a new file over the database while it holds the file's lock; a copy that
        // opened the file before and waited for that lock would get it on the replaced file, no longer
        // under the database's name, and everything it wrote would be lost.  Checked once the lock is
        // held, so the file cannot be replaced after the check while this copy works on it.
        int moved = 0;
        if (f->real->pMethods->xFileControl(f->real, SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK && moved) {
            f->real->pMethods->xUnlock(f->real, SQLITE_LOCK_NONE);
            return SQLITE_READONLY_DBMOVED;
        }
    }
    f->lockLevel = std::max(f->lockLevel, level);
    return SQLITE_OK;
}

int xUnlock(sqlite3_file *file, int level)
{
    if (const int rc = flush(file); rc != SQLITE_OK)
        return rc;
    auto *f = reinterpret_cast<File *>(file);
    const int rc = f->real->pMethods->xUnlock(f->real, level);
    if (rc == SQLITE_OK)
        f->lockLevel = std::min(f->lockLevel, level);
    return rc;
}

int xCheckReservedLock(sqlite3_file *file, int *out)
{
    if (const int rc = flush(file); rc != SQLITE_OK)
        return rc;
    return real(file)->pMethods->xCheckReservedLock(real(file), out);
}

int xFileControl(sqlite3_file *file, int op, void *arg)
{
    if (const int rc = flush(file); rc != SQLITE_OK)
        return rc;
    return real(file)->pMethods->xFileControl(real(file), op, arg);
}

int xSectorSize(sqlite3_file *file)
{
    return real(file)->pMethods->xSectorSize(real(file));
}

int xDeviceCharacteristics(sqlite3_file *file)
{
    return real(file)->pMethods->xDeviceCharacteristics(real(file));
}

int xShmMap(sqlite3_file *file, int page, int pageSize, int extend, void volatile **out)
{
    flushAll();
    return real(file)->pMethods->xShmMap(real(file), page, pageSize, extend, out);
}

int xShmLock(sqlite3_file *file, int offset, int n, int flags)
{
    flushAll();
    return real(file)->pMethods->xShmLock(real(file), offset, n, flags);
}

void xShmBarrier(sqlite3_file *file)
{
    flushAll();
    real(file)->pMethods->xShmBarrier(real(file));
}

int xShmUnmap(sqlite3_file *file, int deleteFlag)
{
    flushAll();
    return real(file)->pMethods->xShmUnmap(real(file), deleteFlag);
}

int xFetch(sqlite3_file *file, sqlite3_int64 offset, int amount, void **out)
{
    if (const int rc = flush(file); rc != SQLITE_OK)
        return rc;
    return real(file)->pMethods->xFetch(real(file), offset, amount, out);
}

int xUnfetch(sqlite3_file *file, sqlite3_int64 offset, void *p)
{
    return real(file)->pMethods->xUnfetch(real(file), offset, p);
}

const sqlite3_io_methods kMethods = {3,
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

int vfsOpen(sqlite3_vfs *, const char *name, sqlite3_file *file, int flags, int *outFlags)
{
    auto *f = reinterpret_cast<File *>(file);
    f->base.pMethods = nullptr;
    f->real = reinterpret_cast<sqlite3_file *>(reinterpret_cast<char *>(file) + kFileSize);
    f->gathers = (flags & (SQLITE_OPEN_WAL | SQLITE_OPEN_MAIN_DB)) != 0;
    f->log = (flags & SQLITE_OPEN_WAL) != 0;
    f->mainDb = (flags & SQLITE_OPEN_MAIN_DB) != 0;
    f->lockLevel = SQLITE_LOCK_NONE;
    f->ahead = nullptr;
    f->aheadSize = 0;
    f->aheadOffset = 0;
    f->aheadCalls = 0;
    f->readEnd = 0;
    f->data = nullptr;
    f->size = 0;
    f->offset = 0;
    const int rc = below()->xOpen(below(), name, f->real, flags, outFlags);
    if (rc == SQLITE_OK && f->real->pMethods)
        f->base.pMethods = &kMethods;
    return rc;
}

int vfsDelete(sqlite3_vfs *, const char *name, int syncDir)
{
    return below()->xDelete(below(), name, syncDir);
}
int vfsAccess(sqlite3_vfs *, const char *name, int flags, int *out)
{
    return below()->xAccess(below(), name, flags, out);
}
int vfsFullPathname(sqlite3_vfs *, const char *name, int size, char *out)
{
    return below()->xFullPathname(below(), name, size, out);
}
void *vfsDlOpen(sqlite3_vfs *, const char *name)
{
    return below()->xDlOpen(below(), name);
}
void vfsDlError(sqlite3_vfs *, int size, char *out)
{
    below()->xDlError(below(), size, out);
}
void (*vfsDlSym(sqlite3_vfs *, void *handle, const char *symbol))(void)
{
    return below()->xDlSym(below(), handle, symbol);
}
void vfsDlClose(sqlite3_vfs *, void *handle)
{
    below()->xDlClose(below(), handle);
}
int vfsRandomness(sqlite3_vfs *, int size, char *out)
{
    return below()->xRandomness(below(), size, out);
}
int vfsSleep(sqlite3_vfs *, int microseconds)
{
    return below()->xSleep(below(), microseconds);
}
int vfsCurrentTime(sqlite3_vfs *, double *out)
{
    return below()->xCurrentTime(below(), out);
}
int vfsGetLastError(sqlite3_vfs *, int size, char *out)
{
    return below()->xGetLastError ? below()->xGetLastError(below(), size, out) : 0;
}
int vfsCurrentTimeInt64(sqlite3_vfs *, sqlite3_int64 *out)
{
    return below()->xCurrentTimeInt64(below(), out);
}

sqlite3_vfs *make()
{
    sqlite3_vfs *engine = engineVfs = sqlite3_vfs_find(nullptr);
    static sqlite3_vfs vfs{};
    vfs.iVersion = 2;
    vfs.szOsFile = int(kFileSize) + engine->szOsFile;
    vfs.mxPathname = engine->mxPathname;
    vfs.zName = "qsd";
    vfs.pAppData = engine;
    vfs.xOpen = vfsOpen;
    vfs.xDelete = vfsDelete;
    vfs.xAccess = vfsAccess;
    vfs.xFullPathname = vfsFullPathname;
    vfs.xDlOpen = vfsDlOpen;
    vfs.xDlError = vfsDlError;
    vfs.xDlSym = vfsDlSym;
    vfs.xDlClose = vfsDlClose;
    vfs.xRandomness = vfsRandomness;
    vfs.xSleep = vfsSleep;
    vfs.xCurrentTime = vfsCurrentTime;
    vfs.xGetLastError = vfsGetLastError;
    vfs.xCurrentTimeInt64 = vfsCurrentTimeInt64;
    sqlite3_vfs_register(&vfs, 0);
    return &vfs;
}

} // namespace

const char *vfsName()
{
    static const sqlite3_vfs *vfs = make();
    return vfs->zName;
}

PageWatch::PageWatch(std::function<void(long long)> moved)
{
    watch.moved = new std::function<void(long long)>(std::move(moved));
    watch.pages = 0;
}

PageWatch::~PageWatch()
{
    delete watch.moved;
    watch.moved = nullptr;
}

} // namespace db::files
