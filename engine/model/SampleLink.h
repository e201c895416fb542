#pragma once

// The few things the object model asks of a sample. Zones refer to samples
// by pointer; the sample class itself lives in the samples module, which sits
// above this one, so the model reaches a sample only through this table of
// plain functions. The samples module installs its table once at start-up
// (InstallSampleLink); until then every query answers "unknown" and every
// mark is ignored, which is what a model without samples needs.
//
// Threads: install before any engine exists. MarkUsed runs on the audio
// thread (voice start) and must neither allocate nor lock; the others run on
// the control thread.

#include <cstdint>

class Path;
class Sample;

struct SampleLink
{
    // Frames of the whole sample; negative when unknown.
    int32_t (*frameCount)(const Sample* sample) noexcept = nullptr;
    // Channels of the sample (1 or 2); 0 when unknown.
    int32_t (*channelCount)(const Sample* sample) noexcept = nullptr;
    // Sets the sample's used mark (a voice started on it). Audio thread.
    void (*markUsed)(Sample* sample) noexcept = nullptr;
    // The sample's volatile flag.
    bool (*isVolatile)(const Sample* sample) noexcept = nullptr;
    // Bytes of sample data: purged samples count 0 when purgedZero is set,
    // streamed ones only their preload when streaming is set.
    double (*memoryBytes)(const Sample* sample, bool purgedZero, bool streaming) noexcept = nullptr;
    // The counted mark that keeps a sample shared by several zones from
    // being summed twice.
    bool (*isCounted)(const Sample* sample) noexcept = nullptr;
    void (*setCounted)(Sample* sample, bool counted) noexcept = nullptr;
    // Makes sure the sample's snap-to-zero data exist (computing them from
    // its loaded data when missing); true when they exist afterwards.
    bool (*ensureSnapData)(Sample* sample) = nullptr;
    // The sample's file path (what a clipboard or undo record stores to find
    // the sample again); false when it has none.
    bool (*path)(const Sample* sample, Path& out) = nullptr;
};

// Replaces the table; a null entry keeps the "unknown" answer of that query.
void InstallSampleLink(const SampleLink& link) noexcept;
// Back to the table with no entries.
void ResetSampleLink() noexcept;

// The queries, each safe on a null sample and without an installed table.
int32_t SampleFrameCount(const Sample* sample) noexcept;
int32_t SampleChannelCount(const Sample* sample) noexcept;
void MarkSampleUsed(Sample* sample) noexcept;
bool IsSampleVolatile(const Sample* sample) noexcept;
double SampleMemoryBytes(const Sample* sample, bool purgedZero, bool streaming) noexcept;
bool IsSampleCounted(const Sample* sample) noexcept;
void SetSampleCounted(Sample* sample, bool counted) noexcept;
bool EnsureSampleSnapData(Sample* sample);
bool GetSamplePath(const Sample* sample, Path& out);
