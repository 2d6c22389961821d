#pragma once
// The SQLite store's board order in memory: the sort keys of a board's
// entries (the `ord` column: inverted score, then write counter), in order,
// with the number of keys before any key. Sorted runs of a few hundred keys
// and a Fenwick tree over their sizes: an insert, an erase or a count costs a
// binary search and a shift of one run, whatever the size of the board, and a
// key costs about 20 bytes (a million entries: some 20 MiB).
//
// Not thread-safe: the store's writer changes it under a lock that its
// readers take to count.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace service {

// One entry's `ord`: its 16 bytes as two big-endian words, so that keys
// compare as the bytes do.
struct RankKey {
    std::uint64_t high = 0;
    std::uint64_t low = 0;

    friend auto operator<=>(const RankKey&, const RankKey&) = default;

    // `bytes` is an ord (16 bytes); a shorter one is padded with zeros.
    static RankKey of(std::string_view bytes) {
        RankKey key;
        for (std::size_t i = 0; i < 16; ++i) {
            const std::uint64_t byte = i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0;
            (i < 8 ? key.high : key.low) |= byte << (56 - 8 * (i % 8));
        }
        return key;
    }
};

class RankList {
public:
    std::int64_t size() const { return size_; }

    // Keys before `key` (those that sort ahead of it).
    std::int64_t countBefore(const RankKey& key) const {
        const std::size_t run = runOf(key);
        if (run == runs_.size()) return size_;
        const auto& keys = runs_[run];
        return prefix(run) + (std::lower_bound(keys.begin(), keys.end(), key) - keys.begin());
    }

    bool contains(const RankKey& key) const {
        const std::size_t run = runOf(key);
        return run < runs_.size() && std::binary_search(runs_[run].begin(), runs_[run].end(), key);
    }

    // Adds `key` (not already held).
    void insert(const RankKey& key) {
        if (runs_.empty()) {
            runs_.push_back({key});
            lasts_.push_back(key);
            size_ = 1;
            rebuild();
            return;
        }
        const std::size_t run = std::min(runOf(key), runs_.size() - 1);
        auto& keys = runs_[run];
        keys.insert(std::lower_bound(keys.begin(), keys.end(), key), key);
        lasts_[run] = keys.back();
        ++size_;
        if (keys.size() < 2 * kRun) {
            add(run, 1);
            return;
        }
        // Split a full run in two halves.
        std::vector<RankKey> upper(keys.begin() + static_cast<std::ptrdiff_t>(kRun), keys.end());
        keys.resize(kRun);
        lasts_[run] = keys.back();
        lasts_.insert(lasts_.begin() + static_cast<std::ptrdiff_t>(run) + 1, upper.back());
        runs_.insert(runs_.begin() + static_cast<std::ptrdiff_t>(run) + 1, std::move(upper));
        rebuild();
    }

    // Removes `key`; false when it was not held.
    bool erase(const RankKey& key) {
        const std::size_t run = runOf(key);
        if (run == runs_.size()) return false;
        auto& keys = runs_[run];
        const auto at = std::lower_bound(keys.begin(), keys.end(), key);
        if (at == keys.end() || *at != key) return false;
        keys.erase(at);
        --size_;
        if (keys.empty()) {
            runs_.erase(runs_.begin() + static_cast<std::ptrdiff_t>(run));
            lasts_.erase(lasts_.begin() + static_cast<std::ptrdiff_t>(run));
            rebuild();
            return true;
        }
        lasts_[run] = keys.back();
        add(run, -1);
        return true;
    }

    // Appends a key greater than every key held (filling from a sorted scan).
    void append(const RankKey& key) {
        if (runs_.empty() || runs_.back().size() >= kRun) {
            runs_.emplace_back();
            runs_.back().reserve(kRun);
            lasts_.push_back(key);
            fenwick_.push_back(0);
            const std::size_t run = runs_.size() - 1;
            // A new last node of the tree holds the sum of the runs it covers.
            const std::size_t node = run + 1;
            std::int64_t covered = 0;
            for (std::size_t i = node - (node & (~node + 1)) + 1; i < node; ++i)
                covered += static_cast<std::int64_t>(runs_[i - 1].size());
            fenwick_[run] = covered;
        }
        runs_.back().push_back(key);
        lasts_.back() = key;
        ++size_;
        add(runs_.size() - 1, 1);
    }

private:
    static constexpr std::size_t kRun = 512;

    // The first run whose last key is not below `key` (runs_.size(): none).
    std::size_t runOf(const RankKey& key) const {
        return static_cast<std::size_t>(std::lower_bound(lasts_.begin(), lasts_.end(), key) - lasts_.begin());
    }
    // Keys in the runs before `run`.
    std::int64_t prefix(std::size_t run) const {
        std::int64_t sum = 0;
        for (std::size_t node = run; node > 0; node -= node & (~node + 1)) sum += fenwick_[node - 1];
        return sum;
    }
    void add(std::size_t run, std::int64_t delta) {
        for (std::size_t node = run + 1; node <= fenwick_.size(); node += node & (~node + 1)) fenwick_[node - 1] += delta;
    }
    void rebuild() {
        fenwick_.assign(runs_.size(), 0);
        for (std::size_t run = 0; run < runs_.size(); ++run) {
            fenwick_[run] += static_cast<std::int64_t>(runs_[run].size());
            const std::size_t parent = run + ((run + 1) & (~(run + 1) + 1));
            if (parent < fenwick_.size()) fenwick_[parent] += fenwick_[run];
        }
    }

    std::vector<std::vector<RankKey>> runs_;  // sorted, none empty; each before the next
    std::vector<RankKey> lasts_;               // each run's last key
    std::vector<std::int64_t> fenwick_;        // over the runs' sizes
    std::int64_t size_ = 0;
};

}  // namespace service
