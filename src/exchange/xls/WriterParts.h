#pragma once

#include "platform/Os.h"

#include <QFileInfo>
#include <QString>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// What the .xls and the .xlsx writers share: the table that numbers the distinct texts, the batches of
// rows handed from the thread that reads the engine to the one that writes, and the sheet names Excel
// accepts.
namespace xls::writing {

// Sheet names as Excel accepts them.
inline QString checkSheetName(const QString &name)
{
    if (name.isEmpty() || name.size() > 31)
        return QStringLiteral("工作表名称“%1”无效：长度须为 1 到 31 个字符").arg(name);
    for (QChar c : name)
        if (QStringLiteral("[]:*?/\\").contains(c))
            return QStringLiteral("工作表名称“%1”无效：不能含有 [ ] : * ? / \\ 字符").arg(name);
    return {};
}

// The shared strings by their UTF-8 bytes, numbered in the order first met, which is the order of
// the string table. Open addressing over one array of entry numbers; the bytes lie in large blocks,
// so that a text costs no allocation of its own.
class StringTable {
public:
    // The number of `text`, added when new.
    quint32 intern(std::string_view text)
    {
        const quint32 h = hash(text);
        const size_t slot = find(text, h);
        if (m_slots[slot])
            return m_slots[slot] - 1;
        m_entries.push_back({store(text), quint32(text.size()), h});
        m_slots[slot] = quint32(m_entries.size());
        if (m_entries.size() * 2 > m_slots.size())
            grow();
        return quint32(m_entries.size() - 1);
    }
    // The number of `text`, or -1.
    qint64 lookup(std::string_view text) const
    {
        const quint32 n = m_slots[find(text, hash(text))];
        return n ? qint64(n) - 1 : -1;
    }
    size_t size() const { return m_entries.size(); }
    std::string_view at(size_t i) const { return {m_entries[i].data, m_entries[i].length}; }

private:
    struct Entry {
        const char *data;
        quint32 length;
        quint32 hash;
    };

    static quint32 hash(std::string_view text)
    {
        const char *p = text.data();
        size_t n = text.size();
        quint64 h = 0x9E3779B97F4A7C15ull ^ n;
        for (; n >= 8; p += 8, n -= 8) {
            quint64 v;
            std::memcpy(&v, p, 8);
            h = (h ^ v) * 0xFF51AFD7ED558CCDull;
            h ^= h >> 32;
        }
        if (n) {
            quint64 v = 0;
            std::memcpy(&v, p, n);
            h = (h ^ v) * 0xC4CEB9FE1A85EC53ull;
        }
        h ^= h >> 29;
        h *= 0xFF51AFD7ED558CCDull;
        return quint32(h ^ (h >> 32));
    }

    // The slot that holds `text`, or the empty slot where it belongs.
    size_t find(std::string_view text, quint32 h) const
    {
        const size_t mask = m_slots.size() - 1;
        for (size_t i = h & mask;; i = (i + 1) & mask) {
            const quint32 n = m_slots[i];
            if (!n)
                return i;
            const Entry &e = m_entries[n - 1];
            if (e.hash == h && e.length == text.size() && std::memcmp(e.data, text.data(), text.size()) == 0)
                return i;
        }
    }

    void grow()
    {
        std::vector<quint32> wider(m_slots.size() * 2);
        const size_t mask = wider.size() - 1;
        for (size_t n = 0; n < m_entries.size(); ++n) {
            size_t i = m_entries[n].hash & mask;
            while (wider[i])
                i = (i + 1) & mask;
            wider[i] = quint32(n + 1);
        }
        m_slots.swap(wider);
    }

    const char *store(std::string_view text)
    {
        constexpr size_t kBlock = 1 << 20;
        if (text.size() > kBlock / 8) { // a long text gets a block of its own
            m_long.push_back(std::make_unique<char[]>(text.size()));
            std::memcpy(m_long.back().get(), text.data(), text.size());
            return m_long.back().get();
        }
        if (m_room < text.size()) {
            m_blocks.push_back(std::make_unique<char[]>(kBlock));
            m_free = m_blocks.back().get();
            m_room = kBlock;
        }
        char *at = m_free;
        std::memcpy(at, text.data(), text.size());
        m_free += text.size();
        m_room -= text.size();
        return at;
    }

    std::vector<Entry> m_entries;
    std::vector<quint32> m_slots = std::vector<quint32>(1024); // entry number + 1; 0 is empty
    std::vector<std::unique_ptr<char[]>> m_blocks, m_long;
    char *m_free = nullptr;
    size_t m_room = 0;
};

// Rows copied out of a source, the texts one after another.
struct RowBatch {
    static constexpr size_t kRows = 512;
    std::string bytes;
    std::vector<quint32> lengths; // of each cell
    std::vector<quint32> widths;  // cells of each row

    void add(const std::vector<std::string_view> &row)
    {
        for (const std::string_view &cell : row) {
            bytes.append(cell);
            lengths.push_back(quint32(cell.size()));
        }
        widths.push_back(quint32(row.size()));
    }
    void clear()
    {
        bytes.clear();
        lengths.clear();
        widths.clear();
    }
};

// Batches handed from the reading thread to the writing one, a few in flight and used again.
class RowBatches {
public:
    RowBatch *fresh()
    {
        std::unique_lock lock(m_mutex);
        if (m_spare.empty()) {
            m_all.push_back(std::make_unique<RowBatch>());
            return m_all.back().get();
        }
        RowBatch *b = m_spare.back();
        m_spare.pop_back();
        return b;
    }
    bool give(RowBatch *b)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_full.size() < 4 || m_stopped; });
        if (m_stopped) {
            m_spare.push_back(b);
            return false;
        }
        m_full.push_back(b);
        m_changed.notify_all();
        return true;
    }
    void finish()
    {
        std::unique_lock lock(m_mutex);
        m_finished = true;
        m_changed.notify_all();
    }
    RowBatch *take()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_full.empty() || m_finished; });
        if (m_full.empty())
            return nullptr;
        RowBatch *b = m_full.front();
        m_full.pop_front();
        m_changed.notify_all();
        return b;
    }
    void recycle(RowBatch *b)
    {
        b->clear();
        std::unique_lock lock(m_mutex);
        m_spare.push_back(b);
    }
    void stop()
    {
        std::unique_lock lock(m_mutex);
        m_stopped = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::unique_ptr<RowBatch>> m_all;
    std::vector<RowBatch *> m_spare;
    std::deque<RowBatch *> m_full;
    bool m_finished = false, m_stopped = false;
};

// Puts the finished temporary file in place of `path`: through `place` when given (what must happen
// with it, or not at all), else by a rename.  Empty on success, with the file's size in `bytes`; else why not.
inline QString placeFinished(const QString &temp, const QString &path,
                             const std::function<QString(const QString &temp)> &place, qint64 &bytes)
{
    const qint64 size = QFileInfo(temp).size();
    if (place) {
        if (const QString why = place(temp); !why.isEmpty())
            return why;
    } else if (const QString why = platform::replaceFile(temp, path); !why.isEmpty()) {
        return QStringLiteral("无法保存文件“%1”：%2").arg(path, why);
    }
    bytes = size;
    return {};
}

} // namespace xls::writing
