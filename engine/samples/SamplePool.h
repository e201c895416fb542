#pragma once

// The engine's samples, shared between the zones that play them.
//
// Each distinct sample file is loaded once; every zone that refers to it
// holds one reference (LoadSample raises it, ReleaseSample drops it). Each
// entry also counts the voices that play its sample, in the low 31 bits of
// its flag word (bit 31 is kept as it is by the count operations), so that
// the engine can tell a sample that sounds from one that does not.
//
// Entries live in tables of 256 from the sample memory pool; tables are
// added when full and never move, so a sample's pointer to its entry
// (Sample::poolEntry) stays valid for the sample's life, and the render
// threads reach the entry without touching the table list.
//
// Threads: the control threads load, release and walk samples (the engine
// serialises them and suspends what plays while samples change). The render
// threads call only AddPlayingVoice and RemovePlayingVoice, which are atomic.

#include "engine/content/Path.h"
#include "engine/samples/Sample.h"

#include <cstdint>
#include <memory>
#include <vector>

struct SamplePoolEntry
{
    uint32_t flagWord = 0; // low 31 bits: voices playing the sample
    int32_t referenceCount = 0;
    Sample* sample = nullptr; // owned; null for a free entry
};

// How LoadSample loads a sample it does not share yet.
struct SampleLoadOptions
{
    int32_t groupChannelCount = 0; // > 0: the file must fit a group of that count (GroupChannelsOfSample)
    bool purge = false;            // header only
    int32_t preloadFrames = 0;     // > 0 with streamsFromDisk: hold only the first frames (the head)
    bool streamsFromDisk = false;  // without the streaming extension the sample is held whole
};

class SamplePool
{
public:
    static constexpr int32_t TABLE_ENTRIES = 256;
    static constexpr uint32_t VOICE_COUNT_MASK = 0x7FFFFFFF;

    SamplePool();
    // Frees every sample.
    ~SamplePool();
    SamplePool(const SamplePool&) = delete;
    SamplePool& operator=(const SamplePool&) = delete;

    // The sample of path with one more reference: an existing one (the file
    // is not read again), or a new one imported with loadFlags and options.
    // Null when the file cannot be loaded; error (when given) receives the
    // SampleError code and detail its explanation. A shared sample that does
    // not fit a group of options.groupChannelCount channels answers
    // WRONG_CHANNEL_COUNT and keeps its references.
    Sample* LoadSample(const Path& path, uint32_t loadFlags, const SampleLoadOptions& options = {},
                       int32_t* error = nullptr, String* detail = nullptr);
    // Drops one reference. At zero the entry is free for reuse by a later
    // LoadSample of the same path; with freeUnused every sample without
    // references is deleted (this one included).
    void ReleaseSample(Sample* sample, bool freeUnused);
    // Deletes every sample without references.
    void FreeUnusedSamples();

    // One more or one less voice plays the sample (the low 31 bits of its
    // entry's flag word; never below 0). Audio thread; lock-free.
    static void AddPlayingVoice(Sample* sample) noexcept;
    static void RemovePlayingVoice(Sample* sample) noexcept;
    static int32_t PlayingVoices(const Sample* sample) noexcept;

    // The rate of the engine the samples play in; every sample's rateRatio
    // follows it, and new samples take it.
    void SetEngineRate(int32_t hz) noexcept;
    int32_t GetEngineRate() const noexcept { return engineRate; }

    // Samples with at least one reference, in pool order.
    std::vector<Sample*> Samples() const;
    int32_t ReferenceCount(const Sample* sample) const noexcept;

    // ---- Patch saving

    // Clears every sample's saveMark and savePath.
    void ClearSaveMarks();
    // Empties every sample's savePath.
    void ClearSavePaths();
    // The samples whose saveMark is set, in pool order.
    void CollectMarkedSamples(std::vector<Sample*>& list) const;
    // Among the marked samples, unmarks later ones with the same path, and
    // gives each marked sample a unique file name without extension in its
    // savePath: the name of its file, or "Sample" when it has none, with
    // " 2", " 3", ... added while the name (compared without case) is taken.
    void PrepareVolatileSamples();
    // Every marked sample with a savePath is loaded again from that file,
    // which becomes its path; it stays purged or held as it was and is no
    // longer volatile. A sample whose saved file cannot be loaded keeps its
    // old path and data. Answers the number of such samples.
    int32_t SwitchToSavedFiles();
    // Around a patch save: closes the files the streamed samples read from
    // (and keeps them closed), then lets them open again. Calls pair up.
    void CloseStreamFiles();
    void ReopenStreamFiles();

    // The streaming extension's client id of the owning engine; -1 none.
    int32_t streamingClientId = -1;

private:
    SamplePoolEntry* FindEntry(const Path& path, bool streamsFromDisk) const noexcept;
    SamplePoolEntry* FreeEntry();
    void DeleteSample(SamplePoolEntry& entry) noexcept;

    struct Table;
    std::vector<std::unique_ptr<Table>> tables;
    int32_t engineRate = 0;
};
