#pragma once

// What the patch loader fuzz targets share: an engine stand-in over a plain
// rack whose sample loading makes samples up by file name, and the check
// that a loaded rack is consistent.

#include "engine/model/Container.h"
#include "engine/model/Group.h"
#include "engine/model/Program.h"
#include "engine/model/Rack.h"
#include "engine/model/Zone.h"
#include "engine/patchxml/PatchLoaderEngine.h"
#include "engine/patchxml/SampleElement.h"
#include "engine/samples/Sample.h"
#include "engine/samples/SampleFormat.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace fuzzrack
{

inline void Require(bool condition)
{
    if (!condition)
        std::abort();
}

// A sample file whose name starts with 's' stops the load (the user's
// answer), one starting with 'm' is missing, one starting with 'z' has no
// frames; every other gets 100 mono frames with one loop.
class FuzzEngine : public PatchLoaderEngine
{
public:
    Rack& GetRack() noexcept override { return rack; }
    int32_t ReadZoneSampleXml(int32_t programIndex, int32_t zoneIndex, const ParameterSource& list,
                              const Path& folder, bool) override
    {
        const Path path = ReadStoredSamplePath(list, folder);
        if (path.IsEmpty())
            return 1;
        return LoadZoneSample(programIndex, zoneIndex, path, nullptr, false);
    }
    int32_t LoadZoneSample(int32_t programIndex, int32_t zoneIndex, const Path& path, Path*, bool) override
    {
        const String name = path.GetName().GetDisplayString();
        if (name.CStr()[0] == 's')
            return 5;
        if (name.CStr()[0] == 'm')
            return 2;
        Program* program = rack.GetProgram(programIndex);
        Zone* zone = program != nullptr ? program->GetZone(zoneIndex) : nullptr;
        Require(zone != nullptr);
        auto sample = std::make_unique<Sample>();
        sample->path = path;
        sample->frameCount = name.CStr()[0] == 'z' ? 0 : 100;
        sample->channelCount = 1;
        sample->storageFormat = static_cast<int32_t>(SampleFormat::INT16);
        sample->loopCount = 1;
        sample->loops[0] = SampleLoop{10, 50, 0, 0};
        zone->sample = sample.get();
        samples.push_back(std::move(sample));
        return 0;
    }
    bool GroupHasUnstreamableSample(int32_t, int32_t) const override { return false; }
    bool IsStreamingAvailable() const noexcept override { return true; }
    int32_t ReloadProgramSamples(int32_t, int32_t, bool, bool) override { return 0; }
    void ClearZoneSelection(int32_t) noexcept override {}
    Path MapSamplePath(const Path& path) const override { return path; }
    void SetLoadProgress(float value) noexcept override { progress = value; }

    Rack rack;
    std::vector<std::unique_ptr<Sample>> samples;
    float progress = -1.0f;
};

// Every registered program exists, every zone lies in a group that exists,
// and every group's voice group is one of the program's.
inline void CheckRack(const Rack& rack)
{
    for (int32_t slot = 0; slot < SLOT_COUNT; ++slot)
        for (int16_t number : rack.GetContainer(slot)->GetProgramNumbers())
        {
            const Program* program = rack.GetContainer(slot)->GetProgram(number);
            Require(program != nullptr);
            for (int32_t z = 0; z < program->GetZoneCount(); ++z)
                Require(program->GetGroup(program->GetZone(z)->groupIdx) != nullptr);
            for (int32_t g = 0; g < program->GetGroupCount(); ++g)
            {
                const int32_t voiceGroup = program->GetGroup(g)->voiceGroup;
                Require(voiceGroup >= -1 && voiceGroup < PROGRAM_VOICE_GROUPS);
            }
        }
}

} // namespace fuzzrack
