/*
 * Builds patch documents from nested text structs and supplies the engine calls needed to load
 * them. A test changes single fields of GroupText, ZoneText or ProgramText, and a document
 * function joins their Text() results under one declaration. WriteLegacyFile or LegacyBytes then
 * puts the header in front of that body. During a load, SampleEngine answers the sample requests
 * from its own tables and records them, so a test can check both the rack and the calls. Fragments
 * are inserted unescaped, so a value with a quote or ampersand must be passed already escaped.
 */
#pragma once

// Helpers for the legacy patch loader tests: an engine stand-in whose sample
// loading makes samples without reading files, our own older-format patch
// texts built from small pieces, and the 36-byte header in front of a
// compressed body, as a file or as bytes.

#include "engine/model/Program.h"
#include "engine/model/Rack.h"
#include "engine/model/Zone.h"
#include "engine/patchfiles/PatchFileStream.h"
#include "engine/patchfiles/PatchMemoryStream.h"
#include "engine/patchxml/LegacyPatchLoader.h"
#include "engine/samples/Sample.h"
#include "engine/samples/SampleFormat.h"
#include "tests/engine/patchxml/LoaderTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace legacyload
{

// The rack of loadertest::FakeEngine, with zone samples made up from the
// file name: frames and loops as the test sets them per name (default 48000
// frames, no loops), names in missing fail (2), stopAt stops the load (5).
class SampleEngine : public loadertest::FakeEngine
{
public:
    struct SampleSpec
    {
        int32_t frames = 48000;
        std::vector<SampleLoop> loops;
    };

    // Returns 0 when the zone got its sample, 2 when the file is listed as missing or the program
    // or zone does not exist, and 5 at stopAt. A name in both missing and stopAt gives 2, as
    // missing is checked first.
    int32_t LoadZoneSample(int32_t programIndex, int32_t zoneIndex, const Path& samplePath, Path*,
                           bool) override
    {
        // Recorded before any check, so requests that fail or stop are in the list too.
        requested.push_back(samplePath);
        // Runs before the zone is looked up, so a change the callback makes to the rack counts for
        // this same request.
        if (onLoad)
            onLoad();
        const std::string name = loadertest::NameOf(samplePath);
        if (missing.count(name) != 0)
            return 2;
        // Without the check for empty, a path with no name would match a stopAt that was never
        // set.
        if (!stopAt.empty() && name == stopAt)
            return 5;
        Program* program = rack.GetProgram(programIndex);
        Zone* zone = program != nullptr ? program->GetZone(zoneIndex) : nullptr;
        if (zone == nullptr)
            return 2;
        // Counting first keeps operator[] from adding a default entry to specs for each unlisted
        // name.
        const SampleSpec spec = specs.count(name) != 0 ? specs[name] : SampleSpec{};
        auto sample = std::make_unique<Sample>();
        sample->path = samplePath;
        sample->frameCount = spec.frames;
        sample->channelCount = 2;
        sample->storageFormat = static_cast<int32_t>(SampleFormat::FLOAT32);
        sample->loopCount = static_cast<int32_t>(spec.loops.size());
        // Copies at most SAMPLE_MAX_LOOPS loops, even when the spec lists more.
        for (size_t i = 0; i < spec.loops.size() && i < SAMPLE_MAX_LOOPS; ++i)
            sample->loops[i] = spec.loops[i];
        // The zone gets a plain pointer while samples keeps the ownership, so the sample lasts as
        // long as the engine. The pointer must be taken before the move below, which empties the
        // local one.
        zone->sample = sample.get();
        samples.push_back(std::move(sample));
        return 0;
    }

    void RemoveLoadedProgram(int32_t globalIndex) override
    {
        // Noted as well as carried out, so a test can tell a program that was removed from one
        // that was never added.
        removed.push_back(globalIndex);
        rack.RemoveProgram(globalIndex);
    }

    // Keyed, like missing and stopAt, by the file's display name without its folder.
    std::map<std::string, SampleSpec> specs;
    // Full paths in the order of the calls, duplicates included.
    std::vector<Path> requested;
    std::vector<int32_t> removed;
    // Called once per sample request; left empty, it is skipped.
    std::function<void()> onLoad;
};

// ---- Texts ------------------------------------------------------------------------

inline std::string Declaration()
{
    return "<?xml version=\"1.0\"?>\n";
}

// Takes a vector of pairs rather than a map, so a test controls the order and may repeat a name.
// The pair volume and 0.5 becomes <V name="volume" value="0.5"/> on a line of its own.
inline std::string Values(const std::vector<std::pair<std::string, std::string>>& pairs)
{
    std::string out;
    for (const auto& [name, value] : pairs)
        out += "<V name=\"" + name + "\" value=\"" + value + "\"/>\n";
    return out;
}

// A group with every block a group needs; extra* are spliced in at their
// place (each a complete element or empty).
struct GroupText
{
    // Numbers are kept as text, so a test can also put in something that is no number.
    std::string index = "0";
    std::string name = "Group";
    std::string params = Values({{"volume", "0.5"}});
    std::string automation; // an Automation block, or nothing
    std::string grain = "<Grain version=\"0.50\"/>\n";
    std::string startCriteria;
    std::string lofi = "<FXLoFi version=\"0.50\"/>\n";
    std::string intMods = "<IntModulators/>\n";
    std::string extMods = "<ExtModulators/>\n";

    // The order of the blocks is fixed here. Setting grain, lofi, intMods or extMods to an empty
    // string leaves that block out, while the blocks written literally are always present.
    std::string Text() const
    {
        return "<Orvl_Group index=\"" + index + "\" name=\"" + name + "\" version=\"0.60\">\n<Parameters>\n" +
               params + "</Parameters>\n" + automation +
               "<PlayPosOffset version=\"0.50\"/>\n<LoopOffset version=\"0.50\"/>\n<SendLevels "
               "version=\"0.50\"/>\n" +
               startCriteria + grain + "<Filter version=\"0.50\"/>\n<FXCompressor version=\"0.50\"/>\n" +
               lofi +
               "<FXShaper version=\"0.50\"/>\n<FXStereo version=\"0.50\"/>\n<FXDistortion "
               "version=\"0.50\"/>\n" +
               intMods + extMods + "</Orvl_Group>\n";
    }
};

struct ZoneText
{
    // Refers to a group by its index; "0" fits the single default group of ProgramText.
    std::string groupIdx = "0";
    std::string params = Values({{"lowKey", "36"}, {"highKey", "48"}});
    std::string loops = "<Loops/>\n";
    // SampleEngine sees this file as "a.wav", which is the name to use in specs, missing or
    // stopAt.
    std::string sample = Values({{"file", "a.wav"}});

    std::string Text() const
    {
        // The index is "0" for every zone, however many a program holds.
        return "<Orvl_Zone index=\"0\" groupIdx=\"" + groupIdx + "\" version=\"0.60\">\n<Parameters>\n" +
               params + "</Parameters>\n" + loops + "<Sample>\n" + sample + "</Sample>\n</Orvl_Zone>\n";
    }
};

struct ProgramText
{
    std::string index = "0";
    std::string name = "Prog";
    std::string version = "0.60";
    std::string params = Values({{"volume", "0.8"}});
    std::string voiceGroups =
        "<VoiceGroup index=\"0\" version=\"0.60\">\n" + Values({{"maxNumVoices", "32"}}) + "</VoiceGroup>\n";
    // One default group and one default zone make an unchanged ProgramText a complete program.
    std::vector<GroupText> groups{GroupText{}};
    std::vector<ZoneText> zones{ZoneText{}};

    std::string Text() const
    {
        std::string out =
            "<Orvl_Program index=\"" + index + "\" name=\"" + name + "\" version=\"" + version +
            "\">\n<Parameters>\n" + params + "</Parameters>\n<Polyphony>\n" + voiceGroups +
            "</Polyphony>\n<FXDelay version=\"0.50\"/>\n<FXChorus version=\"0.50\"/>\n"
            "<FXFlanger version=\"0.50\"/>\n<FXPhaser version=\"0.50\"/>\n<FXReverb version=\"0.50\"/>\n";
        out += "<Groups>\n";
        // Groups are written before the zones that refer to them through groupIdx.
        for (const GroupText& group : groups)
            out += group.Text();
        out += "</Groups>\n<Zones>\n";
        for (const ZoneText& zone : zones)
            out += zone.Text();
        return out + "</Zones>\n</Orvl_Program>\n";
    }
};

inline std::string InstrumentDocument(const ProgramText& program)
{
    return Declaration() + program.Text();
}

// Each program keeps its own index text, and the default is "0", so a test that wants distinct
// indices must set them.
inline std::string BankDocument(const std::vector<ProgramText>& programs)
{
    std::string out = Declaration() + "<Orvl_Bank name=\"Multi\" version=\"0.60\">\n<Parameters>\n" +
                      Values({{"masterVolume", "1.0"}}) + "</Parameters>\n";
    for (const ProgramText& program : programs)
        out += program.Text();
    return out + "</Orvl_Bank>\n";
}

// A kit with one slot per entry of slots (its attribute text) holding the
// layers given (each a full Sample element).
struct KitSlot
{
    // Placed behind the index attribute, which KitDocument numbers itself from 0 in the order of
    // the slots.
    std::string attributes = "label=\"Kick\"";
    std::vector<std::string> layers{
        "<Sample file=\"Kick.wav\" lowVelo=\"1\" highVelo=\"127\" layerVolume=\"0.7\"/>"};
};

inline std::string KitDocument(const std::vector<KitSlot>& slots, const std::string& version = "3.3",
                               const std::string& volume = "")
{
    std::string out = Declaration() + "<ThumpaPatch name=\"Rock\"";
    // An empty volume leaves the attribute out altogether, so a test can cover kits with and
    // without one.
    if (!volume.empty())
        out += " volume=\"" + volume + "\"";
    out += " version=\"" + version + "\">\n";
    int32_t index = 0;
    for (const KitSlot& slot : slots)
    {
        out += "<SampleSlot index=\"" + std::to_string(index++) + "\" " + slot.attributes + ">\n";
        for (const std::string& layer : slot.layers)
            out += layer + "\n";
        out += "</SampleSlot>\n";
    }
    return out + "</ThumpaPatch>\n";
}

// ---- Headers and bodies -----------------------------------------------------------

struct HeaderSpec
{
    uint32_t magic = LegacyPatchLoader::INSTRUMENT_MAGIC;
    uint16_t revision = 100;
    bool swapped = false;
};

// Fills bytes 0 to 3 with the magic and 8 to 9 with the revision, low byte first; the rest stays
// zero. Revision 100 gives 0x64, 0x00. The array is taken by reference so that sizeof covers all
// of it and not just a pointer.
inline void MakeHeader(uint8_t (&header)[LEGACY_HEADER_SIZE], const HeaderSpec& spec)
{
    std::memset(header, 0, sizeof(header));
    // Shifting the bytes out gives the same header on a host of either byte order.
    for (int i = 0; i < 4; ++i)
        header[i] = static_cast<uint8_t>(spec.magic >> (8 * i));
    header[8] = static_cast<uint8_t>(spec.revision);
    header[9] = static_cast<uint8_t>(spec.revision >> 8);
    // Must come last, since it swaps the fields already in place.
    if (spec.swapped)
        ByteSwapRecord36(header);
}

inline void WriteLegacyFile(const std::filesystem::path& file, const std::string& body,
                            const HeaderSpec& spec = {})
{
    PatchFileStream stream;
    // A failed ASSERT returns from this helper only; the calling test carries on without the file.
    ASSERT_EQ(stream.Open(loadertest::NativePath(file), true, true, false, FILE_TYPE_ANY), FILE_OK);
    uint8_t header[LEGACY_HEADER_SIZE];
    MakeHeader(header, spec);
    // WriteRaw keeps the header out of the compression that Write applies to the body, so it has
    // to come first.
    stream.WriteRaw(header, LEGACY_HEADER_SIZE);
    stream.Write(body.data(), static_cast<uint32_t>(body.size()));
    stream.Close();
}

inline std::string LegacyBytes(const std::string& body, const HeaderSpec& spec = {})
{
    PatchMemoryStream stream;
    // ASSERT needs a function returning void, so this one can only record the failure with EXPECT
    // and go on.
    EXPECT_EQ(stream.Open(nullptr, 0, true), FILE_OK);
    uint8_t header[LEGACY_HEADER_SIZE];
    MakeHeader(header, spec);
    stream.WriteRaw(header, LEGACY_HEADER_SIZE);
    stream.Write(body.data(), static_cast<uint32_t>(body.size()));
    stream.Close();
    // The explicit size keeps the zero bytes of the header from ending the copy, and the copy
    // outlives the local stream.
    return std::string(reinterpret_cast<const char*>(stream.GetData()), stream.GetSize());
}

} // namespace legacyload
