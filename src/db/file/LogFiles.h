#pragma once

#include <functional>

// The engine's files go through a thin layer of ours over its own file layer.  It gathers the pages a
// commit appends to the write-ahead log, and those a checkpoint copies into the database, into large
// writes (a commit that changes 20,000 pages otherwise makes 60,000 small ones), and lets a thread hear
// how far a long call of the engine has come by the pages it reads and writes.
namespace db::files {

// The name of the layer, for sqlite3_open_v2; registered on the first call.
const char *vfsName();

// While it lives, `moved(pages)` is called on this thread every hundred or so pages the engine reads or
// writes there (of a database or of its log), with the pages read and written so far: how far a single
// long call of the engine (a commit with its checkpoint, an integrity check) has come.
class PageWatch {
public:
    explicit PageWatch(std::function<void(long long pages)> moved);
    PageWatch(const PageWatch &) = delete;
    PageWatch &operator=(const PageWatch &) = delete;
    ~PageWatch();
};

} // namespace db::files
