// The engine processor's answers to the plug-in base, checked against an
// engine side the test controls.

#include "engine/core/EngineProcessor.h"
#include "gp/src/Common/GP_MemoryDataStream.h"
#include "gp/src/Common/GP_Stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{

// Checks what EngineProcessor answers by standing in for the engine behind it. Each test calls the
// processor's public methods on a FakeEngineSide, whose overrides return canned answers from plain
// fields and note what they were called with. A test sets the fields first, makes the call, then
// compares both the answer and the notes. The save tests also rely on order: scaling, saving and
// restoring share one flag, so the fake can tell whether the patch was taken while the loops were
// scaled.
class FakeEngineSide : public EngineProcessor
{
public:
    bool IsLoading() const noexcept override { return loading; }
    int32_t GetOutputRecordChannels(int32_t record) const noexcept override
    {
        // A record past the end of the list counts as having no channels, the same answer as the
        // unused record 2. The index must be zero or above.
        return record < static_cast<int32_t>(channels.size()) ? channels[static_cast<size_t>(record)] : 0;
    }
    const char* GetOutputRecordName(int32_t record) const noexcept override
    {
        return record < static_cast<int32_t>(names.size()) ? names[static_cast<size_t>(record)].c_str() : "";
    }
    bool FindHostParameter(int32_t id, HostParameterBinding& binding) const noexcept override
    {
        // boundId starts at -1, which equals no id from 0 to 1023, so those parameters are unbound
        // until a test sets boundId.
        if (id != boundId)
            return false;
        binding = bound;
        return true;
    }
    void GetBoundParameterText(const HostParameterBinding&, char* text, size_t capacity) override
    {
        std::snprintf(text, capacity, "%s", boundText.c_str());
    }
    void ApplyHostParameter(int32_t id, float value) noexcept override { applied.push_back({id, value}); }
    int32_t SavePatchToMemory(int32_t slot, const uint8_t*& data) override
    {
        savedSlot = slot;
        // The flag is copied before the possible throw and before the restore, because by the time
        // SaveState returns the loops are back and loopsScaled alone would show nothing.
        loopsScaledDuringSave = loopsScaled;
        if (throwOnSave)
            throw std::runtime_error("save failed");
        // The bytes stay owned by the fake: the pointer holds only until patch is changed.
        data = patch.data();
        return static_cast<int32_t>(patch.size());
    }
    bool LoadPatchFromMemory(const uint8_t* data, size_t size) override
    {
        // Kept only to compare addresses; the contents are copied into loaded, since the caller's
        // buffer may be gone when the test looks.
        loadedFrom = data;
        loaded.assign(data, data + size);
        return size > 0; // this engine wrote no empty patch
    }
    void RequestRefresh() override { ++refreshes; }
    void ScaleLoopsForSave() override { loopsScaled = true; }
    void RestoreLoopsAfterSave() noexcept override
    {
        loopsScaled = false;
        // Counted as well as flagged, since a second restore would leave loopsScaled just as false
        // as the first.
        ++restores;
    }

    bool loading = false;
    // Record 3 has two channels but sits behind an empty record, so the pin test can tell whether
    // the pins stop at the gap or skip over it.
    std::vector<int32_t> channels{2, 1, 0, 2};
    std::vector<std::string> names{"st. 1", "mono", "", "late"};
    int32_t boundId = -1;
    HostParameterBinding bound;
    std::string boundText;
    std::vector<std::pair<int32_t, float>> applied;
    std::vector<uint8_t> patch{1, 2, 3, 4, 5};
    bool throwOnSave = false;
    int32_t savedSlot = 0;
    bool loopsScaled = false;
    bool loopsScaledDuringSave = false;
    int32_t restores = 0;
    const uint8_t* loadedFrom = nullptr;
    std::vector<uint8_t> loaded;
    int32_t refreshes = 0;
};

std::string NameOf(EngineProcessor& processor, int32_t id, int32_t maxLength)
{
    // The eight spare bytes take a name that overruns maxLength by a little, so it shows up as a
    // wrong string instead of writing outside the buffer.
    std::vector<char> text(static_cast<size_t>(maxLength) + 8, 'x');
    processor.GetParameterName(id, maxLength, text.data());
    return text.data();
}

TEST(EngineProcessor, CapabilityWords)
{
    FakeEngineSide processor;
    // The answers have three values: 1 for yes, -1 for a definite no, and 0 for words the
    // processor has no opinion on, such as "bogus".
    const std::pair<const char*, int32_t> cases[] = {
        {"receiveVstMidiEvent", 1}, {"receiveVstTimeInfo", 1}, {"offline", 1},         {"sendVstEvents", 1},
        {"sendVstTimeInfo", -1},    {"midiProgramNames", -1},  {"noRealTime", 0},      {"bogus", 0},
    };
    for (const auto& [word, answer] : cases)
        EXPECT_EQ(processor.CanDo(word), answer) << word;
}

TEST(EngineProcessor, OutputPinsFollowTheOutputRecords)
{
    FakeEngineSide processor; // records: st. 1 (2 channels), mono (1), then an unused one
    struct Case
    {
        int32_t index;
        const char* name;
        uint32_t flags;
    };
    // Pins 0 and 1 share the stereo record and its flags 3, and pin 2 is the mono record with
    // flags 1. Pin 3 would be "late" if the empty record were skipped; instead it gets the
    // fallback name, the index plus one in two digits, so 31 gives 32 and -1 gives 00.
    for (const Case& c : {Case{0, "Zm. st. 1", 3u}, Case{1, "Zm. st. 1", 3u}, Case{2, "Zm. mono", 1u},
                          Case{3, "Zm. 04", 1u}, Case{31, "Zm. 32", 1u}, Case{-1, "Zm. 00", 1u}})
    {
        PinInfo info;
        info.maxNameLength = 12;
        processor.GetOutputPinInfo(c.index, info);
        EXPECT_STREQ(info.name, c.name) << c.index;
        EXPECT_EQ(info.flags, c.flags) << c.index;
    }
}

TEST(EngineProcessor, ProgramsAreOneUnnamedProgram)
{
    FakeEngineSide processor;
    char text[32];
    processor.GetProgramName(-1, -1, 23, text);
    EXPECT_STREQ(text, "[not available]");
    // The length includes the terminator: 6 leaves five characters, "[not " with its space.
    processor.GetProgramName(-1, -1, 6, text);
    EXPECT_STREQ(text, "[not ");
    processor.SetProgram(-1, 5);
    processor.SetProgram(-1, -3);
    EXPECT_EQ(processor.GetProgram(-1), 0);
}

TEST(EngineProcessor, ParameterNamesTakeTheFullTextWhenItFits)
{
    FakeEngineSide processor;
    processor.boundId = 5;
    processor.bound.label = "Volume";
    processor.bound.unit = "dB";
    struct Case
    {
        int32_t id;
        int32_t maxLength;
        const char* name;
    };
    // The limit counts the terminator. "#007 (unknown)" has 14 characters, so it fits in 15 but
    // not in 14, where the bare number is used. A bound parameter falls back to its label instead:
    // "Volume" fits in 8 and is cut to "Vol" in 4.
    for (const Case& c : {Case{5, 64, "#005 (Volume)"}, Case{5, 8, "Volume"}, Case{5, 4, "Vol"},
                          Case{7, 64, "#007 (unknown)"}, Case{7, 15, "#007 (unknown)"}, Case{7, 14, "#007"},
                          Case{7, 3, "#0"}})
        EXPECT_EQ(NameOf(processor, c.id, c.maxLength), c.name) << c.id << "/" << c.maxLength;
}

TEST(EngineProcessor, ParameterValuesAndDisplay)
{
    FakeEngineSide processor;
    char text[64];
    processor.GetParameterDisplay(3, 0, text, sizeof(text));
    EXPECT_STREQ(text, "n/a");
    EXPECT_EQ(processor.GetParameterValue(3, 0), 0.0f);

    processor.SetParameterValue(3, 0.75f, 0, 0);
    EXPECT_EQ(processor.GetParameterValue(3, 0), 0.75f);
    EXPECT_TRUE(processor.IsHostParameterChanged(3));
    EXPECT_FALSE(processor.IsHostParameterChanged(4));
    // Nothing is bound to id 3 yet, and the change is still passed on to the engine side.
    ASSERT_EQ(processor.applied.size(), 1u);
    EXPECT_EQ(processor.applied[0].first, 3);

    // Ids run from 0 to 1023, so these are the neighbours on both sides and one far outside. They
    // must be neither stored, marked as changed nor passed to the engine.
    for (int32_t id : {-1, 1024, 5000})
    {
        processor.SetParameterValue(id, 0.5f, 0, 0);
        EXPECT_EQ(processor.GetParameterValue(id, 0), 0.0f);
        EXPECT_FALSE(processor.IsHostParameterChanged(id));
    }
    EXPECT_EQ(processor.applied.size(), 1u);
    processor.SetParameterValue(1023, 0.25f, 0, 0);
    EXPECT_TRUE(processor.IsHostParameterChanged(1023));

    processor.boundId = 3;
    processor.bound.value = 0.5f;
    processor.bound.unit = "dB";
    processor.boundText = "-6.0";
    // The stored value is still 0.75 from above, so 0.5 can only come from the binding.
    EXPECT_EQ(processor.GetParameterValue(3, 0), 0.5f); // the binding wins over the stored value
    processor.GetParameterDisplay(3, 0, text, sizeof(text));
    EXPECT_STREQ(text, "-6.0 dB");
}

TEST(EngineProcessor, SaveWritesThePatchWithLoopsScaledAroundIt)
{
    FakeEngineSide processor;
    processor.SetParameterValue(2, 0.25f, 0, 0);
    GP_MemoryDataStream stream;
    ASSERT_TRUE(stream.OpenOwned(GP_Stream::READ_WRITE, 16, 16));
    EXPECT_TRUE(processor.SaveState(stream, false));
    EXPECT_EQ(processor.savedSlot, -1);
    EXPECT_TRUE(processor.loopsScaledDuringSave);
    EXPECT_FALSE(processor.loopsScaled);
    // The patch, then every host parameter's value, their count and the tag.
    const int32_t size = 5 + 4 * EngineProcessor::HOST_PARAMETERS + 8;
    // With 1024 host parameters this is 5 + 4096 + 8 = 4109 bytes.
    ASSERT_EQ(stream.GetMemoryStream().Tell(), size);
    const uint8_t* bytes = stream.GetMemoryStream().GetBuffer();
    EXPECT_EQ(0, std::memcmp(bytes, processor.patch.data(), 5));
    float value = 0.0f;
    // The value of id 2 starts at byte 5 + 8 = 13, which is not aligned for a float, hence the
    // copy.
    std::memcpy(&value, bytes + 5 + 4 * 2, 4);
    EXPECT_EQ(value, 0.25f);
    // The length is given because the text starts with a zero byte. The first four bytes are the
    // count, 1024 or 0x400, low byte first; the last four are the tag.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes + size - 8), 8), std::string("\0\4\0\0QvHp", 8));
    EXPECT_EQ(processor.GetStateSize(), size);
}

TEST(EngineProcessor, LoopsComeBackWhenTheSaveThrows)
{
    FakeEngineSide processor;
    processor.throwOnSave = true;
    GP_MemoryDataStream stream;
    ASSERT_TRUE(stream.OpenOwned(GP_Stream::READ_WRITE, 16, 16));
    // The exception must reach the caller, but only after the loops have been restored.
    EXPECT_THROW(processor.SaveState(stream, false), std::runtime_error);
    EXPECT_FALSE(processor.loopsScaled);
    EXPECT_EQ(processor.restores, 1);
}

TEST(EngineProcessor, NothingIsSavedWhileLoadingOrForAnEmptyPatch)
{
    FakeEngineSide processor;
    GP_MemoryDataStream stream;
    ASSERT_TRUE(stream.OpenOwned(GP_Stream::READ_WRITE, 16, 16));
    processor.loading = true;
    EXPECT_FALSE(processor.SaveState(stream, false));
    EXPECT_EQ(processor.GetStateSize(), 0);
    // Only SavePatchToMemory writes this flag, so it is checked before the second save, which runs
    // with loading off.
    EXPECT_FALSE(processor.loopsScaledDuringSave); // not even scaled
    processor.loading = false;
    processor.patch.clear();
    EXPECT_FALSE(processor.SaveState(stream, false));
    // Both refused saves used this stream, so a position of 0 shows that neither left even a
    // partial state behind.
    EXPECT_EQ(stream.GetMemoryStream().Tell(), 0);
}

TEST(EngineProcessor, LoadHandsACopyOfTheWholeBufferAndAnswersWhetherItWasTaken)
{
    FakeEngineSide processor;
    uint8_t hostBytes[] = {9, 8, 7, 6, 5, 4};
    GP_MemoryDataStream stream;
    stream.OpenBuffer(GP_Stream::READ, hostBytes, sizeof(hostBytes));
    stream.ReadInt8(); // the read position does not matter
    EXPECT_TRUE(processor.LoadState(stream, false));
    // All six bytes arrive, including the one already read.
    EXPECT_EQ(processor.loaded, std::vector<uint8_t>(std::begin(hostBytes), std::end(hostBytes)));
    EXPECT_NE(processor.loadedFrom, hostBytes);
    EXPECT_EQ(stream.GetMemoryStream().Tell(), 6);
    EXPECT_EQ(processor.refreshes, 1);

    // Bytes the loader refuses are refused by the load; the refresh runs all the same.
    GP_MemoryDataStream empty;
    empty.OpenBuffer(GP_Stream::READ, nullptr, 0);
    EXPECT_FALSE(processor.LoadState(empty, false));
    // The first load left six bytes here, so an empty vector shows that the loader was called with
    // the empty buffer rather than passed over.
    EXPECT_TRUE(processor.loaded.empty());
    EXPECT_EQ(processor.refreshes, 2);
}

} // namespace
