/*
 * Checks that groups and zones copied through the clipboard, and whole programs saved to undo
 * files, come back with the same settings, and that damaged bytes are refused. A richly filled
 * group is encoded, decoded and then compared by settings or by encoded bytes. Sample pointers
 * cannot travel in a record, so the sample link turns a pointer into a path when encoding, and the
 * attached services turn the path back into a pointer when decoding. A test with a real sample
 * must therefore install the link and register the sample in both maps before it copies or saves.
 */
#include "engine/model/ModelClipboard.h"
#include "engine/model/ModelRecord.h"
#include "engine/model/ModelServices.h"
#include "engine/model/UndoBuffers.h"

#include "tests/engine/model/FakeSample.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>

namespace
{
// Samples found again by path, with their references counted.
class SampleServices : public ModelServices
{
public:
    Sample* AcquireSample(const Path& path, int32_t) override
    {
        // The key is the serialized path, so a test has to register its sample under that same
        // form. A miss returns null and counts nothing.
        auto found = samples.find(std::string(path.Serialize().CStr()));
        if (found == samples.end())
            return nullptr;
        // A sample not counted before starts at 0 in the map, so its first acquire makes 1.
        ++references[found->second];
        return found->second;
    }
    void ReleaseSample(Sample* sample) override
    {
        // A release without an earlier acquire would take the count to -1, so a test that assigns
        // a pointer directly sets the count itself.
        if (sample != nullptr)
            --references[sample];
    }
    std::map<std::string, Sample*> samples;
    std::map<Sample*, int32_t> references;
};

std::map<const Sample*, Path>& SamplePaths()
{
    // The map outlives each test while its keys are addresses of test locals. Entries are cleared
    // at the end of a test so that a later sample at the same address does not inherit an old
    // path.
    static std::map<const Sample*, Path> paths;
    return paths;
}

// The fake link plus sample paths.
class PathedSampleLink
{
public:
    // The link stays installed for the lifetime of this object. Tests declare it first, so it is
    // destroyed last, after the programs that may still use it.
    PathedSampleLink()
    {
        SampleLink link;
        link.frameCount = [](const Sample* s) noexcept { return s->frames; };
        link.path = [](const Sample* s, Path& out) {
            auto found = SamplePaths().find(s);
            // An unregistered sample reports false and leaves `out` untouched.
            if (found == SamplePaths().end())
                return false;
            out = found->second;
            return true;
        };
        InstallSampleLink(link);
    }
    ~PathedSampleLink() { ResetSampleLink(); }
};

// A group that sets a value in nearly every kind of field, with two zones.
void BuildRichGroup(Program& program, Sample* sample)
{
    // The returned index is kept because the zones below must join this group, which is not group
    // 0 when the program already holds one.
    int32_t g = program.AddGroup(-1);
    Group& group = *program.GetGroup(g);
    group.name = String("Choir Oohs");
    group.midiChannel = 7;
    group.volume = 0.3f;
    group.pan = -0.25f;
    group.tune = 1.5f;
    group.voiceGroup = 12;
    group.output = 66;
    group.keyTracking = 0;
    group.reverse = 1;
    group.releaseTrigger = 1;
    group.rlsTrigCounter = 250;
    group.interpQuality = 2;
    group.fxIdxAmpSplitPoint = 3;
    group.playback.mode = 5;
    group.playback.speedNote.synced = true;
    group.playback.transientSize = 1000;
    group.startCriteria[1] = StartCriteria{1, 30, 32, 1, 0, 64, -1, -1, false, 0, 2};
    group.playPosOffset.offset = 0.125f;
    group.loopOffset.offsetLoopLength = -0.5f;
    group.sendLevels.chorus = 0.75f;
    group.outRouting[3].Set(1, 2, 9);
    group.insertOrder[0] = 5;
    // Only some slots are filled, here 2 and below 4 and 31, so a round trip must keep the empty
    // slots null as well as the filled ones in place.
    EffectSlotParams* effect = group.EnsureInsertEffect(2);
    effect->type = EffectType::FILTER;
    effect->filter.subtype = 19;
    effect->filter.freq_2 = 999.0f;
    // The slot is a filter, yet panner and convolution values are set too, so one effect holds
    // values for several kinds at once.
    effect->surroundPanner.sources.count = 3;
    effect->convolution.irFile = Path(String("hall.wav"), false);
    InternalModulator* lfo = group.EnsureInternalModulator(4);
    lfo->kind = ModulatorKind::LFO;
    lfo->targets.entries[0] = {ModTargetId::PITCH, -1, 0.5f};
    lfo->targets.count = 1;
    // Index 20 here and 31 in the steps lie far from the start, so a copy that stopped early would
    // show in the envelope and step comparisons.
    lfo->envelope.flex.levels[20] = 0.7f;
    lfo->step.steps[31] = -1.0f;
    lfo->name = String("Vibrato");
    ExternalModulator* wheel = group.EnsureExternalModulator(31);
    wheel->source = ModSource::MIDI_CC;
    wheel->ccNumber = 1;
    wheel->table[127] = 0.25f;
    wheel->MarkPoint(64, true);

    for (int32_t i = 0; i < 2; ++i)
    {
        Zone& zone = *program.GetZone(program.AddZone(g));
        // One zone has the sample and the other has none, which covers both cases. The pointer is
        // assigned directly, so no reference is counted.
        zone.sample = i == 0 ? sample : nullptr;
        // Zone 0 covers keys 40 to 49 with root 45, and zone 1 covers 50 to 59 with root 55. The
        // ranges do not overlap, so a key hits at most one of them.
        zone.lowKey = static_cast<int16_t>(40 + i * 10);
        zone.highKey = static_cast<int16_t>(49 + i * 10);
        zone.rootKey = static_cast<int16_t>(45 + i * 10);
        zone.lowVelocity = 20;
        zone.fadeHighKey = 2;
        zone.zoneVolume = 0.8f;
        zone.zonePan = 0.1f;
        zone.zoneTune = 0.99f;
        zone.sampleStart = 12;
        zone.sampleEnd = -300;
        zone.loops[0] = ZoneLoop{100, 2000, 3, 1, 4, 0, 0, 1.01f, 64};
        zone.loops[7] = ZoneLoop{5, 6, 7, 0, 1};
        zone.slices.Assign({{0, 1}, {700, 2}, {1400, 0}});
        zone.slices.SetHead(77);
        // Runs after the slices and the head are set, so that it works from their final values.
        zone.RebuildSliceSettings(44100);
    }
}

// Every group field compared, the records through their byte form, which
// names every field of the parameter records.
void ExpectSameGroup(const Group& a, const Group& b)
{
    // Each group's settings go into group 0 of a fresh program without zones, so neither its old
    // index nor its zones can make the bytes differ.
    Program left;
    Program right;
    left.AddGroup(-1);
    right.AddGroup(-1);
    left.GetGroup(0)->CopySettingsFrom(a);
    right.GetGroup(0)->CopySettingsFrom(b);
    std::vector<uint8_t> leftBytes, rightBytes;
    // A failed ASSERT leaves only this helper; the calling test carries on.
    ASSERT_TRUE(EncodeModelRecord(ModelRecordKind::GROUPS, left, {0}, leftBytes));
    ASSERT_TRUE(EncodeModelRecord(ModelRecordKind::GROUPS, right, {0}, rightBytes));
    EXPECT_EQ(leftBytes, rightBytes);
    // These checks read the original groups directly, so they also catch a field that the encoder
    // or CopySettingsFrom drops on both sides.
    EXPECT_STREQ(a.name.CStr(), b.name.CStr());
    EXPECT_EQ(a.volume, b.volume);
    EXPECT_EQ(a.playback, b.playback);
    for (int32_t i = 0; i < START_CRITERIA_COUNT; ++i)
        EXPECT_EQ(a.startCriteria[i], b.startCriteria[i]);
    EXPECT_EQ(a.playPosOffset, b.playPosOffset);
    EXPECT_EQ(a.loopOffset, b.loopOffset);
    EXPECT_EQ(a.sendLevels, b.sendLevels);
    for (int32_t n = 0; n < ROUTING_TABLE_COUNT; ++n)
        EXPECT_TRUE(a.outRouting[n] == b.outRouting[n]) << n;
    for (int32_t i = 0; i < INTERNAL_MODULATOR_SLOTS; ++i)
    {
        // Must stop on a mismatch, because the lines below dereference both pointers after testing
        // only the left one.
        ASSERT_EQ(a.internalModulators[i] == nullptr, b.internalModulators[i] == nullptr) << i;
        if (a.internalModulators[i] != nullptr)
        {
            EXPECT_EQ(a.internalModulators[i]->targets, b.internalModulators[i]->targets);
            EXPECT_EQ(a.internalModulators[i]->envelope, b.internalModulators[i]->envelope);
            EXPECT_EQ(a.internalModulators[i]->step, b.internalModulators[i]->step);
            EXPECT_STREQ(a.internalModulators[i]->name.CStr(), b.internalModulators[i]->name.CStr());
        }
    }
    // Only the pattern of filled slots is compared here; the contents of external modulators and
    // inserts are covered by the byte comparison.
    for (int32_t i = 0; i < EXTERNAL_MODULATOR_SLOTS; ++i)
        ASSERT_EQ(a.externalModulators[i] == nullptr, b.externalModulators[i] == nullptr) << i;
    for (int32_t i = 0; i < GROUP_INSERT_SLOTS; ++i)
        ASSERT_EQ(a.insertEffects[i] == nullptr, b.insertEffects[i] == nullptr) << i;
}
} // namespace

TEST(Clipboard, GroupWithZonesPastesIntoAnotherProgramUnchanged)
{
    PathedSampleLink link;
    Sample sample;
    SamplePaths()[&sample] = Path(String("choir.wav"), false);
    SampleServices services;
    services.samples[std::string(SamplePaths()[&sample].Serialize().CStr())] = &sample;
    ASSERT_TRUE(RegisterClipboardFormats());
    EXPECT_NE(GetZoneClipboardFormat(), GetGroupClipboardFormat());

    Program source;
    source.AddGroup(-1); // an unrelated first group
    BuildRichGroup(source, &sample);
    ASSERT_TRUE(CopyGroupsToClipboard(source, {1}));

    Program target;
    // Attached before the paste, which needs the services to find the sample by its path.
    target.AttachEngine(nullptr, &services);
    // The target already holds a group and a zone, so the pasted group becomes index 1 and its
    // zones 1 and 2, giving 2 groups and 3 zones.
    target.AddGroup(-1);
    target.AddZone(0);
    int32_t first = PasteGroupsFromClipboard(target);
    ASSERT_EQ(first, 1);
    ASSERT_EQ(target.GetGroupCount(), 2);
    ASSERT_EQ(target.GetZoneCount(), 3);
    ExpectSameGroup(*source.GetGroup(1), *target.GetGroup(1));
    EXPECT_EQ(target.GetGroup(1)->zoneCount, 2);
    for (int32_t i = 0; i < 2; ++i)
    {
        const Zone& original = *source.GetZone(i);
        const Zone& pasted = *target.GetZone(1 + i);
        EXPECT_EQ(pasted.groupIdx, 1);
        Zone expected;
        expected.CopySettingsFrom(original);
        // Set by hand so the comparison does not depend on whether CopySettingsFrom carries the
        // group index.
        expected.groupIdx = 1;
        EXPECT_TRUE(pasted.SameSettings(expected)) << "zone " << i;
    }
    EXPECT_EQ(target.GetZone(1)->sample, &sample);
    // One pasted zone has a sample, so the paste acquires once. The source's own pointer was never
    // counted.
    EXPECT_EQ(services.references[&sample], 1);
    for (int32_t z = 0; z < source.GetZoneCount(); ++z)
        source.GetZone(z)->sample = nullptr;
    SamplePaths().clear();
}

TEST(Clipboard, ZonesPasteIntoTheChosenGroup)
{
    ASSERT_TRUE(RegisterClipboardFormats());
    Program source;
    BuildRichGroup(source, nullptr);
    source.AddGroup(-1);
    // The source has zones 0 and 1, so 7 and -3 match nothing and are skipped, leaving one zone to
    // copy. A list with no valid index at all, like {99} below, makes the copy fail.
    ASSERT_TRUE(CopyZonesToClipboard(source, {1, 7, -3}));
    Program target;
    target.AddGroup(-1);
    target.AddGroup(-1);
    EXPECT_EQ(PasteZonesFromClipboard(target, 5), -1); // no such group: nothing changes
    EXPECT_EQ(target.GetZoneCount(), 0);
    // The result is the index of the first new zone, 0 in a program that had none.
    ASSERT_EQ(PasteZonesFromClipboard(target, 1), 0);
    ASSERT_EQ(target.GetZoneCount(), 1);
    Zone expected;
    expected.CopySettingsFrom(*source.GetZone(1));
    // The zone came from group 0, so finding 1 here shows that the chosen group replaces the
    // recorded one.
    expected.groupIdx = 1;
    EXPECT_TRUE(target.GetZone(0)->SameSettings(expected));
    EXPECT_EQ(target.GetGroup(1)->zoneCount, 1);
    EXPECT_FALSE(CopyZonesToClipboard(source, {99}));
}

TEST(Clipboard, PasteRefusesToPassTheZoneLimit)
{
    Program source;
    source.AddGroup(-1);
    source.AddZone(0);
    source.AddZone(0);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(EncodeModelRecord(ModelRecordKind::ZONES, source, {0, 1}, bytes));
    Program target;
    target.AddGroup(-1);
    // Leaves room for exactly one zone while the record holds two. The paste must be refused
    // whole, not cut down to the one that fits.
    for (int32_t z = 0; z < MAX_ZONES - 1; ++z)
        target.AddZone(0);
    EXPECT_EQ(PasteZones(target, 0, bytes.data(), bytes.size()), -1);
    EXPECT_EQ(target.GetZoneCount(), MAX_ZONES - 1);
}

TEST(ModelRecord, DamagedRecordsAreRefused)
{
    Program source;
    BuildRichGroup(source, nullptr);
    std::vector<uint8_t> good;
    ASSERT_TRUE(EncodeModelRecord(ModelRecordKind::GROUPS, source, {0}, good));
    DecodedModel decoded;
    // The intact record must decode first, or the refusals below would prove nothing. The
    // truncation loop then moves one byte at a time below length 16 and in growing strides after
    // that, for example 11 bytes at length 160.
    ASSERT_TRUE(DecodeModelRecord(good.data(), good.size(), ModelRecordKind::GROUPS, decoded));

    // Every truncation, the wrong kind, a flipped byte anywhere, a byte too many.
    for (size_t cut = 0; cut < good.size(); cut += 1 + cut / 16)
        EXPECT_FALSE(DecodeModelRecord(good.data(), cut, ModelRecordKind::GROUPS, decoded)) << cut;
    EXPECT_FALSE(DecodeModelRecord(good.data(), good.size(), ModelRecordKind::ZONES, decoded));
    EXPECT_FALSE(DecodeModelRecord(nullptr, 0, ModelRecordKind::GROUPS, decoded));
    // Offsets 0, 5, 9 and 13 fall in the magic, kind, version and payload size; the later ones lie
    // past the check field.
    for (size_t at : {size_t(0), size_t(5), size_t(9), size_t(13), size_t(21), good.size() / 2, good.size() - 1})
    {
        std::vector<uint8_t> bad = good;
        bad[at] ^= 0x40;
        EXPECT_FALSE(DecodeModelRecord(bad.data(), bad.size(), ModelRecordKind::GROUPS, decoded)) << at;
    }
    std::vector<uint8_t> longer = good;
    longer.push_back(0);
    EXPECT_FALSE(DecodeModelRecord(longer.data(), longer.size(), ModelRecordKind::GROUPS, decoded));
}

TEST(ModelRecord, ConsistentHeaderAroundBadContentIsRefused)
{
    // A payload with a valid check but impossible content: a zone naming a
    // group the record does not hold, and a count far beyond the bytes.
    auto wrap = [](ModelRecordKind kind, const std::vector<uint8_t>& payload) {
        // Size and check are computed from the given payload, so the header agrees with it and the
        // decoder has to judge the content itself. The fields sit at bytes 0, 4, 8, 12 and 16.
        std::vector<uint8_t> record(MODEL_RECORD_HEADER_BYTES);
        uint32_t fields[] = {MODEL_RECORD_MAGIC, static_cast<uint32_t>(kind)};
        std::memcpy(record.data(), fields, 8);
        uint16_t version[] = {MODEL_RECORD_VERSION, 0};
        std::memcpy(record.data() + 8, version, 4);
        uint32_t tail[] = {static_cast<uint32_t>(payload.size()), ModelRecordCheck(payload.data(), payload.size())};
        std::memcpy(record.data() + 12, tail, 8);
        record.insert(record.end(), payload.begin(), payload.end());
        return record;
    };
    DecodedModel decoded;
    // Read as a little-endian 32-bit number this is 2147483647, with no bytes following to back
    // it.
    std::vector<uint8_t> hugeCount = {0xFF, 0xFF, 0xFF, 0x7F};
    EXPECT_FALSE(DecodeModelRecord(wrap(ModelRecordKind::ZONES, hugeCount).data(),
                                   wrap(ModelRecordKind::ZONES, hugeCount).size(), ModelRecordKind::ZONES, decoded));
    Program source;
    source.AddGroup(-1);
    source.AddZone(0);
    std::vector<uint8_t> good, zonesOnly;
    ASSERT_TRUE(EncodeModelRecord(ModelRecordKind::GROUPS, source, {0}, good));
    ASSERT_TRUE(EncodeModelRecord(ModelRecordKind::ZONES, source, {0}, zonesOnly));
    std::vector<uint8_t> payload(good.begin() + MODEL_RECORD_HEADER_BYTES, good.end());
    // A zone list payload is its count, the empty sample path and the zone
    // record, which starts with the group index; the same record ends the
    // group list payload.
    size_t zoneRecordBytes = zonesOnly.size() - MODEL_RECORD_HEADER_BYTES - 8;
    // The zone record comes last, so its group index starts that many bytes before the end: with a
    // 1000-byte payload and a 300-byte zone record, at 700.
    size_t groupIndexAt = payload.size() - zoneRecordBytes;
    ASSERT_EQ(payload[groupIndexAt], 0);
    // Wrapping the unchanged payload must still decode, which pins the later refusal on the
    // altered group index alone. The wrapped record has the same length as `good`.
    ASSERT_TRUE(DecodeModelRecord(wrap(ModelRecordKind::GROUPS, payload).data(), good.size(),
                                  ModelRecordKind::GROUPS, decoded));
    payload[groupIndexAt] = 3; // group 3 of a record with one group
    std::vector<uint8_t> bad = wrap(ModelRecordKind::GROUPS, payload);
    EXPECT_FALSE(DecodeModelRecord(bad.data(), bad.size(), ModelRecordKind::GROUPS, decoded));
}

TEST(UndoBuffers, FilesRoundTripAndBadFilesAreRefused)
{
    PathedSampleLink link;
    Sample sample;
    SamplePaths()[&sample] = Path(String("choir.wav"), false);
    SampleServices services;
    services.samples[std::string(SamplePaths()[&sample].Serialize().CStr())] = &sample;

    testsupport::TempDir temp;
    Path install;
    install.ParseNative(temp.Path().string().c_str());
    install.MakeFolder();
    std::filesystem::create_directories(temp / "UndoBuffers");
    // The temporary stream closes at the end of this statement, so the file is complete and no
    // longer open when CreateFolder empties the folder.
    std::ofstream(temp / "UndoBuffers" / "stale.txt") << "left by a crash";
    ASSERT_TRUE(UndoBuffers::CreateFolder(install));
    EXPECT_FALSE(std::filesystem::exists(temp / "UndoBuffers" / "stale.txt")) << "the folder starts empty";
    EXPECT_STREQ(UndoBuffers::FileName(7).CStr(), "UndoBuffer0007.bin");

    Program program;
    program.AttachEngine(nullptr, &services);
    program.name = String("Choir");
    program.volume = 0.7f;
    program.voiceGroups[0].maxNumVoices = 12;
    program.scriptSources[1].sourceText = String("on note\nend on");
    program.scriptSources[1].persistentValues = {String("$x 5")};
    program.EnsureSendEffect(3)->type = EffectType::REVERB;
    program.defaultKeyKeySwitch = 30;
    BuildRichGroup(program, &sample);
    // BuildRichGroup counted nothing, so the count is set here. The edit and restore must then
    // release once and acquire once to end at 1 again.
    services.references[&sample] = 1; // the zone's own reference
    program.AddGroup(-1);
    // The zone keys were written straight into the fields, so the program has to be told before
    // anything relies on its key index.
    program.MarkZonesChanged();
    ASSERT_EQ(UndoBuffers::Save(7, program), UndoBuffers::OK);
    ASSERT_TRUE(std::filesystem::exists(temp / "UndoBuffers" / "UndoBuffer0007.bin"));
    std::vector<uint8_t> before;
    ASSERT_TRUE(UndoBuffers::Encode(program, before));

    // Edit, then go back.
    program.DeleteGroup(0);
    program.name = String("edited");
    ASSERT_EQ(UndoBuffers::Restore(7, program), UndoBuffers::OK);
    std::vector<uint8_t> after;
    ASSERT_TRUE(UndoBuffers::Encode(program, after));
    // Equal bytes show that the deleted group, its zones and the program's own settings all came
    // back.
    EXPECT_EQ(after, before);
    EXPECT_STREQ(program.name.CStr(), "Choir");
    EXPECT_EQ(program.GetZone(0)->sample, &sample);
    EXPECT_EQ(services.references[&sample], 1);
    EXPECT_TRUE(program.IsLoaded());
    // Key 45 lies in zone 0 (40 to 49) and not in zone 1 (50 to 59), so a rebuilt index counts
    // one.
    EXPECT_EQ(program.GetKeyZoneIndex().CountForKey(45), 1);

    // Missing, truncated and random files leave the program alone.
    EXPECT_EQ(UndoBuffers::Restore(8, program), UndoBuffers::NO_FILE);
    // Numbers outside the four-digit range give NO_FOLDER even though the folder exists, while an
    // unused number within it, such as 8, gives NO_FILE.
    EXPECT_EQ(UndoBuffers::Restore(-1, program), UndoBuffers::NO_FOLDER);
    EXPECT_EQ(UndoBuffers::Restore(10000, program), UndoBuffers::NO_FOLDER);
    std::string whole = testsupport::ReadFileBytes(temp / "UndoBuffers" / "UndoBuffer0007.bin");
    temp.WriteFile("UndoBuffers/UndoBuffer0008.bin", whole.substr(0, whole.size() - 3));
    EXPECT_EQ(UndoBuffers::Restore(8, program), UndoBuffers::REFUSED);
    // The fixed seed yields the same noise on every run, so a failure can be repeated.
    std::mt19937 random(5);
    std::string noise(4096, '\0');
    for (char& c : noise)
        c = static_cast<char>(random());
    temp.WriteFile("UndoBuffers/UndoBuffer0009.bin", noise);
    EXPECT_EQ(UndoBuffers::Restore(9, program), UndoBuffers::REFUSED);
    std::vector<uint8_t> unchanged;
    ASSERT_TRUE(UndoBuffers::Encode(program, unchanged));
    // Compared with the bytes taken before the edit, so one check covers all the failed restores
    // above.
    EXPECT_EQ(unchanged, before);

    UndoBuffers::DeleteFiles();
    EXPECT_FALSE(std::filesystem::exists(temp / "UndoBuffers" / "UndoBuffer0007.bin"));
    EXPECT_TRUE(std::filesystem::is_directory(temp / "UndoBuffers"));
    // The pointers are dropped by hand, without a release, before the program is destroyed.
    for (int32_t z = 0; z < program.GetZoneCount(); ++z)
        program.GetZone(z)->sample = nullptr;
    SamplePaths().clear();
}
