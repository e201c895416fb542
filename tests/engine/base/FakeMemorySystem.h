#pragma once

#include "platform/memory/PF_VirtualMemory.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

// A memory system for tests: real storage from the system, with scripted
// failures, a machine of any size and a record of every call. Install it with
// platform::ScopedMemorySystem; it must outlive the blocks that use it.
class FakeMemorySystem : public platform::MemorySystem
{
public:
    // Knobs.
    int failCommits = 0;   // refuse the next n commits; -1 refuses all
    bool misalign = false; // hand out storage 8 bytes past a page boundary
    platform::PageLockResult lockResult = platform::PageLockResult::LOCKED;
    uint64_t physicalBytes = uint64_t(8) << 30;
    uint64_t lockLimit = UINT64_MAX;
    int acceptWorkingSetAt = 0; // answer true to this request (0-based); -1 refuses all

    // Records.
    int commits = 0, releases = 0, locks = 0, unlocks = 0;
    int badReleases = 0; // releases of unknown storage or with a wrong size
    std::vector<std::string> events;
    std::vector<std::pair<uint64_t, uint64_t>> workingSetRequests; // (min, max)
    std::vector<std::pair<uint8_t*, size_t>> untouched;             // CommitUntouched storage (start, bytes)
    std::vector<std::pair<uint8_t*, size_t>> prefaults;             // Prefault ranges (start, bytes)

    ~FakeMemorySystem() override
    {
        for (auto& [p, piece] : live)
            platform::SystemMemory().Release(static_cast<uint8_t*>(p) - piece.offset, piece.bytes + 16);
    }

    size_t LiveCount() const { return live.size(); }

    void* Commit(size_t bytes) override
    {
        ++commits;
        events.push_back("commit");
        if (failCommits != 0)
        {
            if (failCommits > 0)
                --failCommits;
            return nullptr;
        }
        if (bytes == 0)
            return nullptr;
        auto* p = static_cast<uint8_t*>(platform::SystemMemory().Commit(bytes + 16));
        if (!p)
            return nullptr;
        size_t offset = misalign ? 8 : 0;
        live[p + offset] = {bytes, offset};
        return p + offset;
    }

    // Untouched storage is real storage too; the record tells it apart.
    void* CommitUntouched(size_t bytes) override
    {
        void* p = Commit(bytes);
        if (p != nullptr)
        {
            events.back() = "commit untouched";
            untouched.emplace_back(static_cast<uint8_t*>(p), bytes);
        }
        return p;
    }

    void Prefault(void* p, size_t bytes) override
    {
        events.push_back("prefault");
        prefaults.emplace_back(static_cast<uint8_t*>(p), bytes);
    }

    void Release(void* p, size_t bytes) override
    {
        ++releases;
        events.push_back("release");
        auto it = live.find(p);
        if (it == live.end() || it->second.bytes != bytes)
        {
            ++badReleases;
            return;
        }
        platform::SystemMemory().Release(static_cast<uint8_t*>(p) - it->second.offset, bytes + 16);
        live.erase(it);
    }

    platform::PageLockResult Lock(void*, size_t) override
    {
        ++locks;
        events.push_back("lock");
        return lockResult;
    }

    void Unlock(void*, size_t) override
    {
        ++unlocks;
        events.push_back("unlock");
    }

    uint64_t PhysicalMemoryBytes() override { return physicalBytes; }
    uint64_t PageLockLimitBytes() override { return lockLimit; }

    bool SetWorkingSet(uint64_t minBytes, uint64_t maxBytes) override
    {
        workingSetRequests.emplace_back(minBytes, maxBytes);
        return acceptWorkingSetAt >= 0 &&
               static_cast<int>(workingSetRequests.size()) - 1 == acceptWorkingSetAt;
    }

private:
    struct Piece
    {
        size_t bytes;
        size_t offset;
    };
    std::map<void*, Piece> live;
};
