#pragma once

// Samples: audio data in memory, in the storage format of the file they came
// from, with what the engine needs to know about them.
//
// Design note. A Sample holds one audio file's frames per channel, never
// interleaved, in one of three storage formats (SampleFormat.h): 16-bit
// integers for files of up to 16 bits (8-bit, u-law and A-law included),
// packed 24-bit integers for 24-bit files, 32-bit floats for 32-bit integer
// and floating-point files. Each channel is a SampleChannelRecord of the
// format's SampleDataArray (int16Data, int24Data, floatData; only the array
// of storageFormat holds records) with 16 zero guard frames around the data
// and two read slots, one per render share.
//
// Import (LoadFile) reads WAV, AIFF and SND files through the audio-file
// layer (platform/audiofile: libsndfile over our own streams, libsamplerate
// for rate conversion), from plain files and from members of monolith
// containers alike. Every size the file declares is checked against the
// bytes really there before memory is sized from it. A load can keep the
// header only (purge), hold only the first preloadSize frames (the resident
// head of a streamed sample), and convert to targetRate.
//
// Streaming. A sample loaded with streamsFromDisk (and a preloadSize) holds
// its first preloadSize frames and a stream source (StreamSource.h) through
// which the streaming worker reads the rest from the file. A sample that
// cannot stream - the streaming extension is not loaded, the file's encoding
// does not map one to one onto the storage format, the frames were rate
// converted, or the file cannot be registered - is loaded whole instead and
// its streamsFromDisk flag is cleared, so that it plays from memory.
//
// Rates: sampleRate is the rate of the frames as held (targetRate after a
// conversion), fileSampleRate the file's own. rateRatio = sampleRate /
// engineRate, 1.0 when either is 0; the sample pool keeps engineRate current.
// loopScaleFactor = fileSampleRate / sampleRate converts loop positions
// stored against the file into positions in memory: loaders divide by it,
// savers multiply.
//
// The instrument model (engine/model) sits below this module: a zone holds
// a Sample pointer and reaches the sample's fields through the model's
// sample link, which SampleModelLink.h fills. The sample's slices (a model
// SliceList) hold its snap positions.
//
// Threads: a sample is loaded, changed and freed on a control thread while
// no voice plays it (the engine suspends the slot or the whole engine). The
// render threads read the header and data, move their own share's read
// slots, and set touched (MarkUsed) - the only write both render shares make.
// Sample objects themselves are not for the audio thread to create or free.

#include "engine/content/Path.h"
#include "engine/content/String.h"
#include "engine/base/AlignedMemoryBlock.h"
#include "engine/model/SliceList.h"
#include "engine/samples/SampleChannelRecord.h"
#include "engine/samples/SampleFormat.h"
#include "engine/samples/SampleLoadError.h"
#include "engine/samples/StreamSource.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace platform
{
class AudioByteStream;
}

struct SamplePoolEntry;

// A loop the file's instrument data carry, in frames of the sample as held.
struct SampleLoop
{
    int32_t start = 0;
    int32_t length = 0;
    int32_t count = 0; // 0 endless
    uint8_t alternating = 0;
};

inline constexpr int32_t SAMPLE_MAX_LOOPS = 8;

// Frames decoded per read while importing (and per write while exporting).
inline constexpr int32_t SAMPLE_IO_CHUNK_FRAMES = 16384;

class Sample
{
public:
    // Empty: no frames, no data, rate factor 1.0.
    Sample() noexcept;
    // Releases the data.
    ~Sample();
    Sample(const Sample&) = delete;
    Sample& operator=(const Sample&) = delete;

    // ---- Import

    // Imports the audio file at path (a plain file or a member of a monolith
    // container). groupChannelCount > 0 demands a file that fits a group of
    // that many channels (a mono file fits a group of two). With
    // purge the sample takes the file's header only and holds no data
    // (purged set); otherwise it holds the frames (only the first
    // preloadSize frames when preloadSize > 0), converted to targetRate when
    // that is set and differs from the file's rate. loadFlags are kept with
    // the sample. Answers 0 or a SampleError code; lastError then explains.
    // A failure before the header is read leaves the sample as it was; a
    // later one leaves the new header with no data (purged set).
    // When the data are loaded, a side file beside the sample gives its mark
    // lists; a stale or damaged one is rebuilt (the analysis runs when one
    // is installed, and the side file is written again where it can be).
    int32_t LoadFile(const Path& path, int32_t groupChannelCount, bool purge, uint32_t loadFlags);
    // The same from an open byte stream over the file's bytes; path is not
    // changed.
    int32_t LoadFromStream(platform::AudioByteStream& stream, int32_t groupChannelCount, bool purge, uint32_t loadFlags);

    // ---- Export

    // Writes the frames as a WAV file at target: 16-bit, 24-bit or float
    // data as the storage format is, at sampleRate, with the sample's loops.
    // The file appears complete or not at all (written beside the target
    // and renamed over it). NO_DATA when the frames are not all in memory,
    // WRITE_FAILED when the target cannot be written.
    int32_t WriteWav(const Path& target);
    int32_t WriteWavToStream(platform::AudioByteStream& stream);

    // ---- Streaming (SampleStreaming.cpp)

    // Gives the loaded sample a stream source over the file bytes of stream,
    // which lie at byte baseInFile of the file nativeFile; false (and no
    // source) when the sample cannot stream from it. The head held in memory
    // is checked against the file's frames as the streaming path decodes
    // them.
    bool AttachStreamSource(platform::AudioByteStream& stream, const std::string& nativeFile, int64_t baseInFile);
    // Drops the stream source (and the file's registration).
    void DetachStreamSource() noexcept;

    // ---- Side file (SideFile.h)

    // Runs the installed analysis over the sample's data, filling its mark
    // lists; false when no analysis is installed or the data are not held.
    bool UpdateSideFile();
    // Writes the side file beside the sample's path (a plain file path:
    // the name with the extension "qov"); 0 or a SampleError code.
    int32_t WriteSideFile();

    // ---- Data

    // Every channel has a block in the storage format's array.
    bool IsDataLoaded() const noexcept;
    // frames x channels x bytes per sample: 0 for a purged sample with
    // purgedZero, only the preload with streaming when a preload is set.
    double GetMemoryBytes(bool purgedZero, bool streaming) const noexcept;
    // Releases every channel block of every format.
    void FreeData() noexcept;
    // The array of a format (null for a code that is none).
    SampleDataArray* DataArray(int32_t format) noexcept;
    const SampleDataArray* DataArray(int32_t format) const noexcept;
    // Element 0 of the storage format's array, the channel records one after
    // the other; null without data. The render heads take this.
    SampleChannelRecord* ChannelRecords() noexcept;
    // Frame `frame` of channel `channel` on the renderer's float scale; 0
    // outside the resident frames. Control thread (tests, effects set-up).
    float FrameValue(int32_t channel, int32_t frame) const noexcept;
    // Frames held in memory per channel.
    int32_t ResidentFrames() const noexcept;

    // ---- Snap positions

    // Makes sure slices holds the sample's snap positions, computing them
    // from the held data when it holds none: frame 0 and every rising zero
    // crossing of the channels' sum, where a voice can start or a loop turn
    // without a click (thinned evenly when there are more than a slice list
    // holds). True when slices holds positions afterwards. Control thread.
    bool EnsureSnapData();

    // ---- Marks and rates

    // A voice played the sample (sets touched); both render shares may do so
    // at once. Audio thread.
    void MarkUsed() noexcept { std::atomic_ref<uint8_t>(touched).store(1, std::memory_order_relaxed); }
    // The engine's rate, and rateRatio from it.
    void SetEngineRate(int32_t hz) noexcept;

    // ---- Fields (read by the engine and the renderers)

    uint8_t purged = 0;          // the frames are not in memory
    uint8_t streamsFromDisk = 0; // plays through the streaming path
    uint8_t touched = 0;         // used mark; cleared by import and by Engine::ClearSampleUsedMarks
    uint8_t volatileMark = 0;    // imported data not yet saved as a file of its own
    uint8_t counted = 0;         // scratch mark of the memory count
    uint8_t previewMark = 0;     // the file preview's sample
    uint8_t saveMark = 0;        // to be written by the patch saver
    Path savePath;               // where the patch saver wrote (or will write) it

    int32_t frameCount = 0;     // frames of the whole sample
    int32_t sampleRate = 0;     // Hz of the frames as held
    int32_t fileSampleRate = 0; // Hz of the file
    int32_t targetRate = 0;     // Hz to convert to on import; 0 keeps the file's rate
    int32_t engineRate = 0;     // Hz of the engine that plays it; 0 unknown
    double rateRatio = 1.0;     // sampleRate / engineRate; 1.0 when either is 0
    int32_t storageFormat = 0;  // SampleFormat code; 0 before the first import
    SampleDataArray int16Data;
    SampleDataArray int24Data;
    SampleDataArray floatData;
    int32_t firstResidentFrame = 0; // first frame of the resident head
    int32_t channelCount = 0;       // 1 or 2
    int32_t preloadSize = 0;        // frames held per channel; 0 the whole sample
    uint32_t loadFlags = 0;
    Path path;
    double loopScaleFactor = 1.0; // fileSampleRate / sampleRate

    // The file the frames beyond the head stream from; closed without
    // streamsFromDisk.
    StreamSource streamSource;

    // Snap positions (EnsureSnapData) or slice boundaries; emptied by import.
    SliceList slices;

    int32_t rootKey = -1; // the file's MIDI root key; -1 none
    int32_t loopCount = 0;
    SampleLoop loops[SAMPLE_MAX_LOOPS];

    // Analysis results in the mark-list layout (end, count, then {start,
    // value} entries; count x 8 + 16 bytes): the spectral marks of the tone
    // and time machines and the transient marks of time machine 2. Empty
    // until the analysis or a side file fills them.
    AlignedMemoryBlock spectralMarks;
    AlignedMemoryBlock transientMarks;

    // The explanation of the last failed LoadFile or WriteWav.
    String lastError;

    // The sample pool's entry of this sample; null outside a pool.
    SamplePoolEntry* poolEntry = nullptr;

private:
    int32_t Fail(SampleError error, const char* format, ...);
    int32_t AllocateChannels(SampleFormat format, int32_t channels, int32_t frames);
};
