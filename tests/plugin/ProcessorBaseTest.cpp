// The processor base's defaults and its mapping between host parameter
// indices and (parameter, part) pairs.

#include "ab/src/ProcessorBase.h"
#include "plugin/ProductInfo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{

// The abstract operations filled with plain answers; parameters have a range
// and parts the test chooses.
class PlainProcessor : public ProcessorBase
{
public:
    // The fixed answers below only satisfy the abstract interface; the tests get their information
    // from the parameter value, the parameter name and the recorded set call.
    int32_t GetProgram(int32_t) override { return 0; }
    void SetProgram(int32_t, int32_t) override {}
    void GetProgramName(int32_t, int32_t, int32_t, char* text) override { text[0] = '\0'; }
    void SetProgramName(int32_t, int32_t, const char*) override {}
    // Steps of 0.125 are exact in binary, so the tests can compare text and values without
    // rounding. Parameter 2 in part 0 gives 0.25.
    float GetParameterValue(int32_t id, int32_t part) override { return 0.125f * static_cast<float>(id + part); }
    void SetParameterValue(int32_t id, float value, int32_t part, int32_t flag) override
    {
        lastSet = {id, value, part, flag};
    }
    void GetParameterName(int32_t id, int32_t maxLength, char* text) override
    {
        // snprintf counts the terminator in maxLength: with 5 bytes, "Param 9" is cut to "Para".
        std::snprintf(text, static_cast<size_t>(maxLength), "Param %d", id);
    }

    struct SetCall
    {
        // No test passes -1 here, so a set call that never arrived shows up as a mismatch.
        int32_t id = -1;
        float value = 0.0f;
        int32_t part = -1;
        int32_t flag = -1;
    } lastSet;

    using ProcessorBase::SetMultiPartParameters;
};

// Two parts: parameter 0 exists once per part, parameter 1 belongs to part 1.
class TwoPartProcessor : public PlainProcessor
{
public:
    // Set in the constructor because the index tables depend on it, and they may be built by Open
    // or by the first lookup.
    TwoPartProcessor() { SetMultiPartParameters(true); }
    int32_t GetNumParts() override { return 2; }
    // Part -1 asks for the parameters that repeat in each part. The host therefore sees 1 x 2
    // repeated indices, none for part 0 and one for part 1: three in all, 0 to 2.
    int32_t GetNumParameters(int32_t part) override { return part == -1 || part == 1 ? 1 : 0; }
    void GetParameterInfo(int32_t id, ParameterInfo& info) override
    {
        // The base fills the record first, so the part chosen below is the one that stays.
        ProcessorBase::GetParameterInfo(id, info);
        info.part = id == 0 ? -1 : 1;
    }
};

TEST(ProcessorBase, ProductIdentity)
{
    EXPECT_EQ(GetProgramVersionWord(), 0x02000909u);
    EXPECT_EQ(GetProductId(), 0x51756176u);
    EXPECT_EQ(GetProductTableLength(), 128);
    EXPECT_EQ(GetProductInfo().effectUniqueId, 0x4F765175);
    // The descriptor the audio base reads is filled from the product.
    EXPECT_STREQ(GetPluginDescriptor().productName, "Quaverly");
    EXPECT_EQ(GetPluginDescriptor().parameterCount, 128);
    EXPECT_EQ(GetPluginDescriptor().programCount, 1);
    EXPECT_EQ(GetPluginDescriptor().vendorVersion, 65536);
}

TEST(ProcessorBase, CapabilityWords)
{
    PlainProcessor processor;
    // The answers have three values: 1 for yes, -1 for a definite no and 0 for a word that is not
    // known. "sendVstTimeInfoX" checks that words are compared in full, not by prefix.
    const std::pair<const char*, int32_t> cases[] = {
        {"offline", -1},         {"noRealTime", -1},           {"sendVstTimeInfo", 1}, {"receiveVstMidiEvent", 1},
        {"conformsToWindowRules", 1}, {"sendVstTimeInfoX", 0}, {"", 0},                {"midiProgramNames", 0},
    };
    for (const auto& [word, answer] : cases)
        EXPECT_EQ(processor.CanDo(word), answer) << word;
    EXPECT_EQ(processor.CanDo(nullptr), 0);
}

TEST(ProcessorBase, PinNamesAreCutOrPaddedToTheRequestedLength)
{
    GetProductInfo();
    PlainProcessor processor;
    PinInfo shortPin;
    // The length counts characters without the terminator, so 4 keeps "Quav" and the terminator
    // lands in name[4].
    shortPin.maxNameLength = 4;
    // The filler makes a missing terminator or an unpadded byte visible.
    std::memset(shortPin.name, 'x', sizeof(shortPin.name));
    processor.GetOutputPinInfo(0, shortPin);
    EXPECT_STREQ(shortPin.name, "Quav");
    EXPECT_EQ(shortPin.flags, 3u);

    PinInfo longPin;
    longPin.maxNameLength = 40;
    std::memset(longPin.name, 'x', sizeof(longPin.name));
    processor.GetInputPinInfo(0, longPin);
    EXPECT_STREQ(longPin.name, "Quaverly");
    // The name has 8 characters, so zeros must run from index 8 through 40, the byte after the
    // longest allowed name.
    for (int i = 8; i <= 40; ++i)
        EXPECT_EQ(longPin.name[i], '\0') << i;

    PinInfo hugeRequest; // more than the record holds: cut, still terminated
    hugeRequest.maxNameLength = 1000;
    processor.GetInputPinInfo(0, hugeRequest);
    EXPECT_STREQ(hugeRequest.name, "Quaverly");
}

TEST(ProcessorBase, TextsAndValues)
{
    PlainProcessor processor;
    char text[32];
    processor.GetPartName(3, text, sizeof(text));
    EXPECT_STREQ(text, "MIDI-Chan.  3");
    // The text comes from the value passed in: the stored value of parameter 0 in part 0 would
    // give "0.000".
    processor.GetParameterValueText(0, 0.25f, text, sizeof(text));
    EXPECT_STREQ(text, "0.250");
    // This call fetches the value itself: 0.125 x (2 + 0) = 0.25.
    processor.GetParameterDisplay(2, 0, text, sizeof(text));
    EXPECT_STREQ(text, "0.250");

    // A failed conversion must leave the output alone, which the odd starting value proves.
    float out = -7.0f;
    EXPECT_FALSE(processor.StringToParameter(0, "abc", out));
    EXPECT_EQ(out, -7.0f);
    EXPECT_TRUE(processor.StringToParameter(0, "0.5", out));
    EXPECT_FLOAT_EQ(out, 0.5f);

    ParameterInfo info;
    info.maxNameLength = 5;
    // Set beforehand so that the clearing of the unit can be seen.
    info.unit = "dB";
    processor.GetParameterInfo(9, info);
    EXPECT_EQ(info.name, "Para"); // the name fills maxNameLength bytes with its terminator
    EXPECT_TRUE(info.unit.empty());
    EXPECT_EQ(info.number, 9);
    EXPECT_EQ(info.id, 9);
    EXPECT_EQ(info.reservedWord, -1);
    EXPECT_TRUE(info.flag);

    // The arguments come in another order than in SetParameterValue: flag 4, part 3, parameter 7,
    // then the value. The last two do not appear in the forwarded call.
    EXPECT_TRUE(processor.SetParameterValueEx(4, 3, 7, 0.75f, 99, 98));
    EXPECT_EQ(processor.lastSet.id, 7);
    EXPECT_EQ(processor.lastSet.value, 0.75f);
    EXPECT_EQ(processor.lastSet.part, 3);
    EXPECT_EQ(processor.lastSet.flag, 4);
    EXPECT_EQ(processor.GetStateSize(), -1);
}

TEST(ProcessorBase, HostIndexIsTheParameterWithoutParts)
{
    PlainProcessor processor;
    int32_t parameter = -1, part = -1;
    processor.MapParameter(7, parameter, part);
    EXPECT_EQ(parameter, 7);
    EXPECT_EQ(part, 0);
    EXPECT_EQ(processor.UnmapParameter(7, 0), 7);
}

TEST(ProcessorBase, PerPartParametersTakeOneHostIndexPerPart)
{
    TwoPartProcessor processor;
    ASSERT_TRUE(processor.Open());
    struct Case
    {
        int32_t host, parameter, part;
    };
    // The two copies of parameter 0 take indices 0 and 1, then parameter 1 follows at 2. It maps
    // to part 0 although its info names part 1, and the way back expects that same 0.
    for (const Case& c : {Case{0, 0, 0}, Case{1, 0, 1}, Case{2, 1, 0}})
    {
        int32_t parameter = -1, part = -1;
        processor.MapParameter(c.host, parameter, part);
        EXPECT_EQ(parameter, c.parameter) << c.host;
        EXPECT_EQ(part, c.part) << c.host;
        EXPECT_EQ(processor.UnmapParameter(c.parameter, c.part), c.host);
    }
    // Starting at 0 shows that the -1 is written by the call.
    int32_t parameter = 0, part = 0;
    processor.MapParameter(3, parameter, part); // no such host index
    EXPECT_EQ(parameter, -1);
}

TEST(ProcessorBase, TablesAreBuiltOnDemandWithoutOpen)
{
    TwoPartProcessor processor;
    // The lookup comes first on a fresh object, so it has to build the tables itself before it can
    // find index 1.
    EXPECT_EQ(processor.UnmapParameter(0, 1), 1);
}

} // namespace
