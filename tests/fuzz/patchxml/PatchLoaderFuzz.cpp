// Patches come from files, containers and host projects (the plug-in's
// state), so any bytes may reach the XML patch loader. The first byte picks
// how the rest is handed over: as a whole memory patch (preamble and
// compressed body as stored), or as the body of a patch whose preamble and
// compression the harness supplies, so that mutations reach the grammar and
// the element dispatch. Each input is loaded into a rack and scanned for
// missing samples; afterwards the result must be one of the loader's codes
// and the rack consistent (every zone in a group that exists).
#include "engine/model/Program.h"
#include "engine/model/Rack.h"
#include "engine/model/Zone.h"
#include "engine/patchfiles/PatchMemoryStream.h"
#include "engine/patchfiles/PatchPreamble.h"
#include "engine/patchxml/PatchLoaderEngine.h"
#include "engine/patchxml/SampleElement.h"
#include "engine/patchxml/XmlPatchLoader.h"
#include "engine/samples/Sample.h"
#include "engine/samples/SampleFormat.h"

#include "platform/user/PF_DebugOutput.h"
#include "platform/user/PF_MessageBox.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace
{
void Require(bool condition)
{
    if (!condition)
        std::abort();
}

// A rack and a zone sample reader that gives a zone a made-up sample for
// any stored path whose file name does not start with 's' (stop) or 'm'
// (missing).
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
        sample->frameCount = 100;
        sample->channelCount = 1;
        sample->storageFormat = static_cast<int32_t>(SampleFormat::INT16);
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

// The body wrapped in a preamble of the kind the selector picks and
// compressed as stored.
std::string WrapBody(const uint8_t* data, size_t size, uint8_t selector)
{
    PatchPreamble preamble;
    switch (selector / 2 % 3)
    {
    case 0:
        preamble.InitType0();
        break;
    case 1:
        preamble.InitType1();
        break;
    default:
        preamble.InitType2();
        break;
    }
    preamble.Set16(PatchPreamble::PROGRAM_COUNT, static_cast<uint16_t>(selector / 6));
    PatchMemoryStream stream;
    Require(stream.Open(nullptr, 0, true) == FILE_OK);
    stream.WriteRaw(preamble.bytes, PATCH_PREAMBLE_SIZE);
    stream.Write(data, static_cast<uint32_t>(size));
    stream.Close();
    return std::string(reinterpret_cast<const char*>(stream.GetData()), stream.GetSize());
}

void CheckRack(const Rack& rack)
{
    for (int32_t slot = 0; slot < SLOT_COUNT; ++slot)
        for (int16_t number : rack.GetContainer(slot)->GetProgramNumbers())
        {
            const Program* program = rack.GetContainer(slot)->GetProgram(number);
            Require(program != nullptr);
            for (int32_t z = 0; z < program->GetZoneCount(); ++z)
                Require(program->GetGroup(program->GetZone(z)->groupIdx) != nullptr);
        }
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    platform::SetDebugOutputSink([](const std::string&) {});
    platform::SetMessageBoxResponder([](const platform::MessageBoxRequest&) { return platform::BoxButton::OK; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > (1u << 22))
        return 0;
    const uint8_t selector = data[0];
    const std::string bytes = selector % 2 != 0 ? WrapBody(data + 1, size - 1, selector)
                                                : std::string(reinterpret_cast<const char*>(data + 1), size - 1);
    static FuzzEngine engine;
    XmlPatchLoader loader(&engine);
    const int32_t result = loader.LoadFromMemory(bytes.data(), static_cast<uint32_t>(bytes.size()));
    Require(result == 0 || result == 2 || result == 3 || result == 4 || result == 7 || result == 8);
    Require(engine.progress == -1.0f || result == 2);
    CheckRack(engine.rack);

    SampleReferenceList references;
    const int32_t scanned =
        loader.ScanMemoryForMissingSamples(bytes.data(), static_cast<uint32_t>(bytes.size()), references);
    Require(scanned == result || result == 7);

    engine.rack.Reset();
    engine.samples.clear();
    return 0;
}
