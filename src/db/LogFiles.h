#pragma once

#include <functional>

// The engine's files go through a thin layer of ours over its own file layer.  It gathers the pages a
// commit appends to the write-ahead log, and those a checkpoint copies into the database, into large
// writes (a commit that changes 20,000 pages otherwise makes 60,000 small ones), and lets the thread
// that commits hear how far the writing has come.
namespace db::files {

// The name of the layer, for sqlite3_open_v2; registered on the first call.
const char *vfsName();

// While it lives, `written(pages)` is called on this thread as the engine writes pages of a database or
// of its log (the commit's log, then the checkpoint's copy into the file), with the pages written so far.
class WriteWatch {
public:
    explicit WriteWatch(std::function<void(long long pages)> written);
    WriteWatch(const WriteWatch &) = delete;
    WriteWatch &operator=(const WriteWatch &) = delete;
    ~WriteWatch();
};

} // namespace db::files
