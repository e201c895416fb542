#pragma once

// Helpers for the XML patch loader tests: an engine stand-in over a plain
// rack whose zone sample reader makes samples without reading files, a
// progress sink that records what it is told, patch files and memory
// patches written with a preamble and a compressed body, and a stream that
// keeps what the writers write.

#include "engine/content/FileStream.h"
#include "engine/content/Path.h"
#include "engine/model/Program.h"
#include "engine/model/Rack.h"
#include "engine/model/Zone.h"
#include "engine/patchfiles/PatchFileStream.h"
#include "engine/patchfiles/PatchMemoryStream.h"
#include "engine/patchfiles/PatchPreamble.h"
#include "engine/patchxml/PatchLoaderEngine.h"
#include "engine/patchxml/ProgressReporter.h"
#include "engine/patchxml/SampleElement.h"
#include "engine/samples/Sample.h"
#include "engine/samples/SampleFormat.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace loadertest
{

inline Path NativePath(const std::filesystem::path& file)
{
    Path p;
    p.ParseNative(file.string().c_str());
    return p;
}

inline std::string NameOf(const Path& path)
{
    return path.GetName().GetDisplayString().CStr();
}

// An engine without samples, streaming or modules: a rack of its own, and
// a zone sample reader that gives every zone a made-up sample of 1000
// stereo float frames (8000 bytes) at its stored path, except the files the
// test names missing (load failed) or stopping (the user stopped the load).
class FakeEngine : public PatchLoaderEngine
{
public:
    Rack& GetRack() noexcept override { return rack; }

    int32_t ReadZoneSampleXml(int32_t programIndex, int32_t zoneIndex, const ParameterSource& list,
                              const Path& patchFolder, bool loadPurged) override
    {
        const Path path = ReadStoredSamplePath(list, patchFolder);
        if (path.IsEmpty())
            return 1;
        sampleReads.push_back(path);
        const std::string name = NameOf(path);
        if (missing.count(name) != 0)
            return 2;
        if (name == stopAt)
            return 5;
        Zone* zone = rack.GetProgram(programIndex) != nullptr ? rack.GetProgram(programIndex)->GetZone(zoneIndex)
                                                               : nullptr;
        if (zone == nullptr)
            return 2;
        auto sample = std::make_unique<Sample>();
        sample->path = path;
        sample->frameCount = 1000;
        sample->channelCount = 2;
        sample->storageFormat = static_cast<int32_t>(SampleFormat::FLOAT32);
        sample->purged = loadPurged || IsSampleElementPurged(list) ? 1 : 0;
        zone->sample = sample.get();
        samples.push_back(std::move(sample));
        return 0;
    }

    bool GroupHasUnstreamableSample(int32_t programIndex, int32_t groupIndex) const override
    {
        const Program* program = rack.GetProgram(programIndex);
        for (int32_t z = 0; program != nullptr && z < program->GetZoneCount(); ++z)
        {
            const Zone* zone = program->GetZone(z);
            if (zone->groupIdx != groupIndex || zone->sample == nullptr)
                continue;
            const PathKind kind = zone->sample->path.GetKind();
            if (kind != PathKind::Plain && kind != PathKind::InMonolith)
                return true;
        }
        return false;
    }

    bool IsStreamingAvailable() const noexcept override { return streaming; }

    int32_t ReloadProgramSamples(int32_t programIndex, int32_t group, bool, bool) override
    {
        reloads.push_back({programIndex, group});
        return 0;
    }

    void ClearZoneSelection(int32_t programIndex) noexcept override { selectionClears.push_back(programIndex); }

    Path MapSamplePath(const Path& path) const override { return path; }

    void SetLoadProgress(float value) noexcept override { progress.push_back(value); }

    Rack rack;
    std::vector<std::unique_ptr<Sample>> samples;
    std::set<std::string> missing;
    std::string stopAt;
    bool streaming = true;
    std::vector<Path> sampleReads;
    std::vector<std::pair<int32_t, int32_t>> reloads;
    std::vector<int32_t> selectionClears;
    std::vector<float> progress;
};

// Records what a load reports and answers cancel as told.
class RecordingReporter : public ProgressReporter
{
public:
    void Begin(int32_t bars, bool) override { begun = bars; }
    void SetDetail(const char* text) override { details.emplace_back(text); }
    void SetProgress(const float* fractions, const char* const* texts, int32_t item) override
    {
        updates.push_back({fractions[0], fractions[1], texts[0], texts[1], item});
    }
    bool IsCancelRequested(bool) override { return cancel; }
    void SetTitle(const char* text) override { title = text; }
    bool Confirm(const char* question) override
    {
        questions.emplace_back(question);
        return cancel;
    }
    void ShowMessage(const char* text, int32_t kind) override { messages.push_back({text, kind}); }

    struct Update
    {
        float first;
        float second;
        std::string firstText;
        std::string secondText;
        int32_t item;
    };
    int32_t begun = 0;
    std::string title;
    std::vector<std::string> details;
    std::vector<Update> updates;
    std::vector<std::string> questions;
    std::vector<std::pair<std::string, int32_t>> messages;
    bool cancel = false;
};

// A FileStream that keeps what is written to it.
class CapturingStream : public FileStream
{
public:
    uint32_t Write(const void* buffer, uint32_t count) override
    {
        text.append(static_cast<const char*>(buffer), count);
        return count;
    }
    std::string text;
};

// The preamble fields a test may change.
struct PreambleSpec
{
    PatchKind kind = PatchKind::INSTRUMENT;
    uint32_t formatVersion = 0x02000909;   // offset 16
    uint32_t requiredVersion = 0x02000909; // offset 46
    uint32_t secondMagic = PREAMBLE_SECOND_MAGIC;
    uint16_t instruments = 1;
    bool byteSwapped = false;
};

inline PatchPreamble MakePreamble(const PreambleSpec& spec)
{
    PatchPreamble preamble;
    if (spec.kind == PatchKind::MULTI)
        preamble.InitType0();
    else if (spec.kind == PatchKind::BANK)
        preamble.InitType2();
    else
        preamble.InitType1();
    preamble.Set32(PatchPreamble::SECOND_MAGIC, spec.secondMagic);
    preamble.Set32(PatchPreamble::PROGRAM_VERSION, spec.formatVersion);
    preamble.Set32(PatchPreamble::WRITER_VERSION, spec.requiredVersion);
    preamble.Set16(PatchPreamble::PROGRAM_COUNT, spec.instruments);
    if (spec.byteSwapped)
        preamble.ByteSwap();
    return preamble;
}

// A patch file: the preamble uncompressed, then the compressed body.
inline void WritePatchFile(const std::filesystem::path& file, const std::string& body, const PreambleSpec& spec = {})
{
    PatchFileStream stream;
    ASSERT_EQ(stream.Open(NativePath(file), true, true, false, FILE_TYPE_ANY), FILE_OK);
    PatchPreamble preamble = MakePreamble(spec);
    stream.WriteRaw(preamble.bytes, PATCH_PREAMBLE_SIZE);
    stream.Write(body.data(), static_cast<uint32_t>(body.size()));
    stream.Close();
}

// The same patch as bytes in memory.
inline std::string PatchBytes(const std::string& body, const PreambleSpec& spec = {})
{
    PatchMemoryStream stream;
    EXPECT_EQ(stream.Open(nullptr, 0, true), FILE_OK);
    PatchPreamble preamble = MakePreamble(spec);
    stream.WriteRaw(preamble.bytes, PATCH_PREAMBLE_SIZE);
    stream.Write(body.data(), static_cast<uint32_t>(body.size()));
    stream.Close();
    return std::string(reinterpret_cast<const char*>(stream.GetData()), stream.GetSize());
}

} // namespace loadertest
