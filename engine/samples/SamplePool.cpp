/*
 * Keeps samples in fixed tables of entries and shares them by path and by whether they stream. A
 * load first looks for an entry to share and otherwise fills a free one; a release only lowers the
 * count, and a sample without references stays loaded until a sweep deletes it. The save functions
 * work on referenced samples through their marks and save paths: names are handed out first, and
 * the samples are later loaded again from the saved files. The voice counts are changed
 * atomically, apart from the rest.
 */
#include "engine/samples/SamplePool.h"

#include "engine/base/MemoryBlockArray.h"
#include "engine/base/MemoryPool.h"
#include "engine/model/Group.h"
#include "engine/samples/ExtensionModules.h"
#include "engine/samples/StreamFileTable.h"

#include <atomic>
#include <cctype>
#include <string>

struct SamplePool::Table
{
    MemoryBlockArray<SamplePoolEntry> entries;
};

namespace
{

bool SameTextIgnoringCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

} // namespace

// Defined here, as is the destructor, because destroying the table pointers needs the complete
// Table type, which the header only declares.
SamplePool::SamplePool() = default;

// Deletes samples whatever their reference counts, so no zone or voice may still use one. Free
// entries pass through harmlessly, since deleting null does nothing.
SamplePool::~SamplePool()
{
    for (auto& table : tables)
        for (uint32_t i = 0; i < table->entries.GetCount(); ++i)
            DeleteSample(*table->entries.At(i));
}

// Entries without references match too, which is how a released but not yet swept sample comes
// back into use without reading its file.
SamplePoolEntry* SamplePool::FindEntry(const Path& path, bool streamsFromDisk) const noexcept
{
    for (const auto& table : tables)
        for (uint32_t i = 0; i < table->entries.GetCount(); ++i)
        {
            SamplePoolEntry* entry = table->entries.At(i);
            if (entry->sample != nullptr && (entry->sample->streamsFromDisk != 0) == streamsFromDisk &&
                entry->sample->path.Equals(path))
                return entry;
        }
    return nullptr;
}

// The entry is not reserved: it counts as free until its sample pointer is set, so a load that
// fails afterwards has nothing to undo. Null means that a new table could not be allocated.
SamplePoolEntry* SamplePool::FreeEntry()
{
    for (const auto& table : tables)
        for (uint32_t i = 0; i < table->entries.GetCount(); ++i)
            if (table->entries.At(i)->sample == nullptr)
                return table->entries.At(i);
    auto table = std::make_unique<Table>();
    table->entries.SetPool(sampleMemoryPool);
    if (table->entries.AllocateElements(TABLE_ENTRIES) != MemoryBlock::DONE)
        return nullptr;
    tables.push_back(std::move(table));
    return tables.back()->entries.At(0);
}

// Resetting the whole entry clears the voice count and references along with the pointer, which
// makes it free for FreeEntry.
void SamplePool::DeleteSample(SamplePoolEntry& entry) noexcept
{
    delete entry.sample;
    entry = SamplePoolEntry{};
}

Sample* SamplePool::LoadSample(const Path& path, uint32_t loadFlags, const SampleLoadOptions& options, int32_t* error,
                               String* detail)
{
    auto report = [&](int32_t code, const String& text) {
        if (error != nullptr)
            *error = code;
        if (detail != nullptr)
            *detail = text;
    };
    // Only a streaming request can share a streamed sample (its head alone
    // is in memory); a streaming request can share a sample held whole.
    const bool stream = options.streamsFromDisk && StreamingModuleLoaded();
    // The exact kind is tried first, so a streaming request prefers a streamed sample over one
    // held whole. A request that does not stream gets no second try, because a head alone could
    // not serve it.
    SamplePoolEntry* found = FindEntry(path, stream);
    if (found == nullptr && stream)
        found = FindEntry(path, false);
    if (SamplePoolEntry* entry = found)
    {
        Sample* shared = entry->sample;
        // Both counts go through GroupChannelsOfSample, so what must agree is the group layout and
        // not the raw channel numbers. The test comes before the reference is added, so a refusal
        // changes nothing.
        if (options.groupChannelCount > 0 &&
            GroupChannelsOfSample(shared->channelCount) != GroupChannelsOfSample(options.groupChannelCount))
        {
            String text;
            text.Format("The file has %d channel(s), the group's samples %d.", shared->channelCount,
                        options.groupChannelCount);
            report(ToCode(SampleError::WRONG_CHANNEL_COUNT), text);
            return nullptr;
        }
        // The count may rise from 0 here. The load flags, purge and preload options of this
        // request have no effect on a shared sample.
        ++entry->referenceCount;
        report(0, String());
        return shared;
    }

    SamplePoolEntry* entry = FreeEntry();
    if (entry == nullptr)
    {
        report(ToCode(SampleError::NO_MEMORY), String("The sample table could not grow."));
        return nullptr;
    }
    auto* sample = new (std::nothrow) Sample;
    if (sample == nullptr)
    {
        report(ToCode(SampleError::NO_MEMORY), String("The sample record could not be had."));
        return nullptr;
    }
    // These fields are set before LoadFile so that they are in place while it runs. A preload size
    // of 0 is passed unless the sample really streams.
    sample->engineRate = engineRate;
    sample->preloadSize = stream && options.preloadFrames > 0 ? options.preloadFrames : 0;
    sample->streamsFromDisk = stream ? 1 : 0;
    int32_t code = sample->LoadFile(path, options.groupChannelCount, options.purge, loadFlags);
    if (code != 0)
    {
        report(code, sample->lastError);
        delete sample;
        return nullptr;
    }
    // The entry is filled only after the load has succeeded. The link back from the sample is what
    // the voice counters, ReleaseSample and ReferenceCount go through.
    entry->sample = sample;
    entry->referenceCount = 1;
    entry->flagWord = 0;
    sample->poolEntry = entry;
    report(0, String());
    return sample;
}

// The count stops at 0 on surplus releases. With freeUnused the sweep covers the whole pool, so
// the caller's pointer and those to other unreferenced samples are dangling afterwards.
void SamplePool::ReleaseSample(Sample* sample, bool freeUnused)
{
    if (sample == nullptr || sample->poolEntry == nullptr)
        return;
    SamplePoolEntry* entry = sample->poolEntry;
    if (entry->referenceCount > 0)
        --entry->referenceCount;
    if (entry->referenceCount == 0 && freeUnused)
        FreeUnusedSamples();
}

void SamplePool::FreeUnusedSamples()
{
    for (auto& table : tables)
        for (uint32_t i = 0; i < table->entries.GetCount(); ++i)
        {
            SamplePoolEntry* entry = table->entries.At(i);
            if (entry->sample != nullptr && entry->referenceCount == 0)
                DeleteSample(*entry);
        }
}

void SamplePool::AddPlayingVoice(Sample* sample) noexcept
{
    if (sample == nullptr || sample->poolEntry == nullptr)
        return;
    // The field is a plain integer, so concurrent access has to go through atomic_ref. Relaxed
    // order is enough because the count publishes no other data.
    std::atomic_ref<uint32_t> word(sample->poolEntry->flagWord);
    uint32_t old = word.load(std::memory_order_relaxed);
    // A failed exchange reloads old, so the limit is tested again on each pass. Only the low 31
    // bits change: 0x80000002 becomes 0x80000003. At 0x7FFFFFFF the count stays put instead of
    // carrying into bit 31.
    while ((old & VOICE_COUNT_MASK) != VOICE_COUNT_MASK &&
           !word.compare_exchange_weak(old, (old & ~VOICE_COUNT_MASK) | ((old + 1) & VOICE_COUNT_MASK),
                                       std::memory_order_relaxed))
    {
    }
}

void SamplePool::RemovePlayingVoice(Sample* sample) noexcept
{
    if (sample == nullptr || sample->poolEntry == nullptr)
        return;
    std::atomic_ref<uint32_t> word(sample->poolEntry->flagWord);
    uint32_t old = word.load(std::memory_order_relaxed);
    // The zero test inside the loop keeps a surplus removal from borrowing out of bit 31, even
    // when another thread takes the last count in between.
    while ((old & VOICE_COUNT_MASK) != 0 &&
           !word.compare_exchange_weak(old, (old & ~VOICE_COUNT_MASK) | ((old - 1) & VOICE_COUNT_MASK),
                                       std::memory_order_relaxed))
    {
    }
}

int32_t SamplePool::PlayingVoices(const Sample* sample) noexcept
{
    if (sample == nullptr || sample->poolEntry == nullptr)
        return 0;
    std::atomic_ref<uint32_t> word(sample->poolEntry->flagWord);
    return static_cast<int32_t>(word.load(std::memory_order_relaxed) & VOICE_COUNT_MASK);
}

// Walks the tables directly instead of using Samples(), so that unreferenced samples follow the
// rate too; LoadSample may share them again without reloading.
void SamplePool::SetEngineRate(int32_t hz) noexcept
{
    engineRate = hz;
    for (auto& table : tables)
        for (uint32_t i = 0; i < table->entries.GetCount(); ++i)
            if (Sample* sample = table->entries.At(i)->sample)
                sample->SetEngineRate(hz);
}

// Returns a copy of the pointers, which owns nothing and is outdated once samples are loaded or
// deleted.
std::vector<Sample*> SamplePool::Samples() const
{
    std::vector<Sample*> list;
    for (const auto& table : tables)
        for (uint32_t i = 0; i < table->entries.GetCount(); ++i)
        {
            const SamplePoolEntry* entry = table->entries.At(i);
            if (entry->sample != nullptr && entry->referenceCount > 0)
                list.push_back(entry->sample);
        }
    return list;
}

int32_t SamplePool::ReferenceCount(const Sample* sample) const noexcept
{
    return sample != nullptr && sample->poolEntry != nullptr ? sample->poolEntry->referenceCount : 0;
}

void SamplePool::ClearSaveMarks()
{
    for (Sample* sample : Samples())
    {
        sample->saveMark = 0;
        sample->savePath.Clear();
    }
}

void SamplePool::ClearSavePaths()
{
    for (Sample* sample : Samples())
        sample->savePath.Clear();
}

void SamplePool::CollectMarkedSamples(std::vector<Sample*>& list) const
{
    for (Sample* sample : Samples())
        if (sample->saveMark != 0)
            list.push_back(sample);
}

void SamplePool::PrepareVolatileSamples()
{
    std::vector<Sample*> marked;
    CollectMarkedSamples(marked);
    std::vector<std::string> taken;
    for (size_t i = 0; i < marked.size(); ++i)
    {
        Sample* sample = marked[i];
        bool duplicate = false;
        // The first marked sample of a path keeps its mark and later ones lose theirs. Samples
        // with an empty path are never merged, as nothing shows that they are the same.
        for (size_t j = 0; j < i && !duplicate; ++j)
            duplicate = marked[j]->saveMark != 0 && !sample->path.IsEmpty() && marked[j]->path.Equals(sample->path);
        if (duplicate)
        {
            sample->saveMark = 0;
            continue;
        }
        Path bare = sample->path.GetName().WithoutExtension();
        std::string base = bare.IsEmpty() ? std::string() : std::string(bare.GetComponentText(0).CStr());
        if (base.empty())
            base = "Sample";
        std::string name = base;
        // Each try appends to base, not to the last name. With "kick" taken, a file "Kick" from
        // another folder becomes "Kick 2", and the next one "Kick 3".
        for (int n = 2;; ++n)
        {
            bool clash = false;
            for (const std::string& other : taken)
                clash = clash || SameTextIgnoringCase(other, name);
            if (!clash)
                break;
            name = base + " " + std::to_string(n);
        }
        taken.push_back(name);
        sample->savePath = Path(String(name.c_str()), false);
    }
}

int32_t SamplePool::SwitchToSavedFiles()
{
    int32_t failures = 0;
    for (Sample* sample : Samples())
    {
        if (sample->saveMark == 0 || sample->savePath.IsEmpty())
            continue;
        // The saved file's header is checked first, so that a file that
        // cannot be read leaves the sample as it was.
        Sample header;
        // Loads into a temporary sample with purge set, so only the header is read, and with group
        // count 0, so no channel fit is demanded.
        if (header.LoadFile(sample->savePath, 0, true, sample->loadFlags) != 0)
        {
            ++failures;
            continue;
        }
        // Read before the load, so that the sample is loaded again in the state it had.
        bool purge = sample->purged != 0;
        int32_t code = sample->LoadFile(sample->savePath, 0, purge, sample->loadFlags);
        if (code != 0)
        {
            ++failures;
            continue;
        }
        // Path and volatile mark change only after a successful load; until then the sample goes
        // on naming its old file.
        sample->path = sample->savePath;
        sample->volatileMark = 0;
    }
    return failures;
}

void SamplePool::CloseStreamFiles()
{
    for (Sample* sample : Samples())
        if (sample->streamSource.IsOpen())
            StreamFileTable::CloseForSave(sample->streamSource.file);
}

// Picks samples by the same test as CloseStreamFiles. Loading or releasing samples between the two
// calls would change the set and leave closes and reopens unpaired.
void SamplePool::ReopenStreamFiles()
{
    for (Sample* sample : Samples())
        if (sample->streamSource.IsOpen())
            StreamFileTable::ReopenAfterSave(sample->streamSource.file);
}
