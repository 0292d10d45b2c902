// The placed-model table: records ordered by GUID, stored in shared chunks of shared records so
// that an undo snapshot (a plain copy of the table) costs a few pointers, and a change copies only
// the chunk and the record it touches.
#pragma once

#include "platform/Guid.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

template <class Record> class CopyOnWriteTable {
    using Entry = std::shared_ptr<Record>;
    using Chunk = std::vector<Entry>;

public:
    class const_iterator {
    public:
        using value_type = Record;
        using difference_type = std::ptrdiff_t;
        using reference = const Record&;
        using pointer = const Record*;
        using iterator_category = std::forward_iterator_tag;

        const_iterator() = default;
        reference operator*() const { return *(*chunks)[chunk]->at(entry); }
        pointer operator->() const { return (*chunks)[chunk]->at(entry).get(); }
        const_iterator& operator++() {
            if (++entry == (*chunks)[chunk]->size()) {
                ++chunk;
                entry = 0;
            }
            return *this;
        }
        const_iterator operator++(int) {
            auto before = *this;
            ++*this;
            return before;
        }
        bool operator==(const const_iterator& other) const {
            return chunk == other.chunk && entry == other.entry;
        }

    private:
        friend class CopyOnWriteTable;
        const_iterator(const std::vector<std::shared_ptr<Chunk>>* chunks, std::size_t chunk,
                       std::size_t entry)
            : chunks(chunks), chunk(chunk), entry(entry) {}
        const std::vector<std::shared_ptr<Chunk>>* chunks = nullptr;
        std::size_t chunk = 0;
        std::size_t entry = 0;
    };

    const_iterator begin() const { return const_iterator(&chunks, 0, 0); }
    const_iterator end() const { return const_iterator(&chunks, chunks.size(), 0); }
    std::size_t size() const { return count; }
    // Equal stamps mean equal contents: every change takes a stamp no other table state has had, and
    // a copy keeps its source's. Lets a lookup built for one state be reused until the next change.
    std::uint64_t stamp() const { return changeStamp; }
    bool empty() const { return count == 0; }
    void clear() {
        touch();
        chunks.clear();
        count = 0;
    }

    const Record* find(const Platform::GUID& id) const {
        auto [c, e] = locate(id);
        return found(c, e, id) ? chunks[c]->at(e).get() : nullptr;
    }
    bool contains(const Platform::GUID& id) const { return find(id) != nullptr; }

    // Adds the record under its id, replacing a record of the same id.
    void insert(Record record) {
        const Platform::GUID id = record.id;
        touch();
        if (chunks.empty()) {
            chunks.push_back(std::make_shared<Chunk>(1, std::make_shared<Record>(std::move(record))));
            count = 1;
            return;
        }
        auto [c, e] = locate(id);
        if (c == chunks.size())
            c = chunks.size() - 1, e = chunks[c]->size();
        Chunk& chunk = ownChunk(c);
        auto entry = std::make_shared<Record>(std::move(record));
        if (e < chunk.size() && chunk[e]->id == id) {
            chunk[e] = std::move(entry);
            return;
        }
        chunk.insert(chunk.begin() + static_cast<std::ptrdiff_t>(e), std::move(entry));
        ++count;
        if (chunk.size() > 2 * kChunkSize) {
            auto upper = std::make_shared<Chunk>(chunk.begin() + kChunkSize, chunk.end());
            chunk.resize(kChunkSize);
            chunks.insert(chunks.begin() + static_cast<std::ptrdiff_t>(c) + 1, std::move(upper));
        }
    }

    bool erase(const Platform::GUID& id) {
        auto [c, e] = locate(id);
        if (!found(c, e, id))
            return false;
        touch();
        Chunk& chunk = ownChunk(c);
        chunk.erase(chunk.begin() + static_cast<std::ptrdiff_t>(e));
        --count;
        if (chunk.empty())
            chunks.erase(chunks.begin() + static_cast<std::ptrdiff_t>(c));
        return true;
    }

    // The record, made private to this table first (snapshots keep the version they hold). The
    // pointer stays valid until the record is erased or replaced. Null for an unknown id; the id
    // itself must not be changed through it, and changes through it belong to this call's stamp.
    Record* edit(const Platform::GUID& id) {
        auto [c, e] = locate(id);
        if (!found(c, e, id))
            return nullptr;
        touch();
        Chunk& chunk = ownChunk(c);
        if (chunk[e].use_count() > 1)
            chunk[e] = std::make_shared<Record>(*chunk[e]);
        return chunk[e].get();
    }

private:
    static constexpr std::size_t kChunkSize = 64;

    // The chunk that holds or would hold the id, and the position inside it; the chunk count when
    // the id lies after every record.
    std::pair<std::size_t, std::size_t> locate(const Platform::GUID& id) const {
        std::size_t low = 0, high = chunks.size();
        while (low < high) { // first chunk whose last id is not below `id`
            std::size_t middle = (low + high) / 2;
            if (chunks[middle]->back()->id < id)
                low = middle + 1;
            else
                high = middle;
        }
        if (low == chunks.size())
            return {low, 0};
        const Chunk& chunk = *chunks[low];
        std::size_t first = 0, last = chunk.size();
        while (first < last) {
            std::size_t middle = (first + last) / 2;
            if (chunk[middle]->id < id)
                first = middle + 1;
            else
                last = middle;
        }
        return {low, first};
    }
    bool found(std::size_t c, std::size_t e, const Platform::GUID& id) const {
        return c < chunks.size() && e < chunks[c]->size() && chunks[c]->at(e)->id == id;
    }
    Chunk& ownChunk(std::size_t c) {
        if (chunks[c].use_count() > 1)
            chunks[c] = std::make_shared<Chunk>(*chunks[c]);
        return *chunks[c];
    }

    void touch() {
        static std::atomic<std::uint64_t> lastStamp{0};
        changeStamp = ++lastStamp;
    }

    std::vector<std::shared_ptr<Chunk>> chunks;
    std::size_t count = 0;
    std::uint64_t changeStamp = 0; // 0: never changed, so empty
};
