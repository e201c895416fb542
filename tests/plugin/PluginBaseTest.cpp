// The plug-in base's translation between the host's records and a processor
// the test controls, its defaults without one, and host detection.

#include "ab/src/ProcessorBase.h"
#include "ab/src/ProcessorProxy.h"
#include "plugin/PluginBase.h"
#include "plugin/ProductInfo.h"
#include "tests/plugin/TestHost.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{

namespace vst = platform::vst;
using plugintest::TestHost;

// A processor whose parameters have the name, unit and step count the test sets.
class ScriptedProcessor : public ProcessorBase
{
public:
    int32_t GetProgram(int32_t) override { return 0; }
    void SetProgram(int32_t, int32_t) override {}
    void GetProgramName(int32_t, int32_t, int32_t, char* text) override { text[0] = '\0'; }
    void SetProgramName(int32_t, int32_t, const char*) override {}
    float GetParameterValue(int32_t, int32_t) override { return 0.0f; }
    void SetParameterValue(int32_t, float, int32_t, int32_t) override {}
    // Leaves the name empty, so the text that the name test reads back from the base can only have
    // come through GetParameterInfo.
    void GetParameterName(int32_t, int32_t, char* text) override { text[0] = '\0'; }
    // The base class fills the record first and the three assignments then replace its answers.
    // They ignore `id`, so every parameter index reports the same name, unit and step count.
    void GetParameterInfo(int32_t id, ParameterInfo& info) override
    {
        ProcessorBase::GetParameterInfo(id, info);
        info.name = name; // longer than asked for: the plug-in base cuts it
        info.unit = unit;
        info.stepCount = steps;
    }

    std::string name = "A parameter name xyz"; // 20 characters
    std::string unit = "centimetre"; // 10 characters
    int32_t steps = 0;
};

class ScriptedProxy : public ProcessorProxy
{
public:
    void Process(float**, float**, int32_t, int32_t, int32_t) noexcept override {}
    bool CanDoSampleRate(float) override { return true; }
    void GetInputName(int32_t, char* text, size_t) override { text[0] = '\0'; }
    void GetOutputName(int32_t, char* text, size_t) override { text[0] = '\0'; }
    int32_t GetNumInputs() override { return 0; }
    int32_t GetNumOutputs() override { return 2; }
    void SetSampleRate(float) override {}
    // Hands out the address of a member, so the processor lives and dies with its proxy and must
    // not be deleted separately.
    ProcessorBase* GetProcessor() override { return &processor; }

    ScriptedProcessor processor;
};

// A plug-in base with the scripted processor attached, as the processor chain attaches its own.
struct Instance
{
    // Built with the same -1, -1 arguments as the base in DefaultsWithoutAProcessor, so what
    // differs between the two is the attached proxy.
    Instance() : base(TestHost::Callback, -1, -1)
    {
        // Ownership passes to the base with SetProcessor. The pointer kept here only lets a test
        // reach the processor, and it is good only while `base` lives.
        proxy = new ScriptedProxy();
        base.SetProcessor(proxy);
        proxy->SetHost(&base);
    }
    PluginBase base;
    ScriptedProxy* proxy; // owned by base
};

TEST(PluginBase, TextsAreCutAtTheBoundary)
{
    // Declared before the instance because locals are destroyed in reverse order, so the host
    // outlives the plug-in base that was given its callback.
    TestHost host;
    GetProductInfo();
    Instance instance;
    char text[128];
    // With no zero bytes in the buffer beforehand, a cut that forgot its terminator would run on
    // into the x's and fail the comparison.
    std::memset(text, 'x', sizeof(text));
    instance.base.GetParameterName(0, text);
    // 15 of the 20 characters survive, which with the terminator makes 16 bytes. The label below
    // keeps 7 of 10, making 8 bytes.
    EXPECT_STREQ(text, "A parameter nam");
    instance.base.GetParameterLabel(0, text);
    EXPECT_STREQ(text, "centime");

    vst::VstParameterProperties properties{};
    ASSERT_TRUE(instance.base.GetParameterProperties(0, &properties));
    // The same name passes whole here, since this field has room for all 20 characters, while the
    // short label keeps only the first 7.
    EXPECT_STREQ(properties.label, "A parameter name xyz");
    EXPECT_EQ(std::string(properties.shortLabel), "A param");
}

TEST(PluginBase, StepCountsBecomeParameterProperties)
{
    TestHost host;
    Instance instance;
    struct Case
    {
        int32_t steps;
        int32_t flags;
        int32_t maxInteger;
        float step;
    };
    // Step counts 0 and 1 are treated alike: a float step of 0.001 and no integer maximum, so the
    // -7 survives. Two steps give a maximum of 1 and an extra pair of flags; five give a maximum
    // of 5 with flag 0x08 alone.
    for (const Case& c : {Case{2, 0x0B, 1, 0.0f}, Case{0, 0x04, -7, 0.001f}, Case{1, 0x04, -7, 0.001f},
                          Case{5, 0x08, 5, 0.0f}})
    {
        instance.proxy->processor.steps = c.steps;
        vst::VstParameterProperties properties{};
        properties.maxInteger = -7; // left alone unless the step count sets it
        ASSERT_TRUE(instance.base.GetParameterProperties(3, &properties));
        EXPECT_EQ(properties.flags, c.flags) << c.steps;
        EXPECT_EQ(properties.maxInteger, c.maxInteger) << c.steps;
        EXPECT_FLOAT_EQ(properties.stepFloat, c.step) << c.steps;
    }
}

TEST(PluginBase, DefaultsWithoutAProcessor)
{
    TestHost host;
    PluginBase base(TestHost::Callback, -1, -1);
    EXPECT_EQ(base.GetAEffect()->numPrograms, 1);
    EXPECT_EQ(base.GetAEffect()->numParams, 128);
    EXPECT_EQ(base.GetParameter(3), 0.0f);
    EXPECT_EQ(base.GetProgram(), 0);
    // In VST 2 a CanDo answer of -1 is a definite no, whereas 0 would mean "don't know". The cast
    // is needed because the parameter is a non-const char pointer.
    EXPECT_EQ(base.CanDo(const_cast<char*>("receiveVstMidiEvent")), -1);
    void* data = &base;
    EXPECT_EQ(base.GetChunk(&data, false), 0);
    uint8_t bytes[4] = {};
    EXPECT_EQ(base.SetChunk(bytes, 4, false), 0);
    vst::VstParameterProperties properties{};
    EXPECT_FALSE(base.GetParameterProperties(0, &properties));
    vst::VstPinProperties pin{};
    EXPECT_FALSE(base.GetOutputProperties(0, &pin));
    // One buffer goes through all three calls, so a write by any of them would show. Without a
    // processor the caller's text is left as it was, not emptied.
    char text[32] = "keep";
    base.GetParameterName(0, text);
    base.GetParameterDisplay(0, text);
    base.GetProgramName(text);
    EXPECT_STREQ(text, "keep");
    EXPECT_EQ(base.GetPlugCategory(), vst::kPlugCategEffect);
}

TEST(PluginBase, CategoryFollowsTheEffectsShape)
{
    TestHost host;
    PluginBase base(TestHost::Callback, 1, 0);
    // The steps build on one another, as the base keeps its channel counts. Six inputs make it
    // surround; two inputs with eight outputs make it a spacializer; the synth flag then outranks
    // that shape, which is still set.
    base.SetNumInputs(6);
    EXPECT_EQ(base.GetPlugCategory(), vst::kPlugCategSurroundFx);
    base.SetNumInputs(2);
    base.SetNumOutputs(8);
    EXPECT_EQ(base.GetPlugCategory(), vst::kPlugCategSpacializer);
    base.IsSynth(true);
    EXPECT_EQ(base.GetPlugCategory(), vst::kPlugCategSynth);
}

struct HostCase
{
    // Becomes the suffix of the generated test's name, so it must be unique and hold only letters,
    // digits or underscores, as GoogleTest requires.
    const char* name;
    const char* product;
    const char* vendor;
    int32_t vendorVersion;
    int32_t hostId;
};

class HostDetection : public testing::TestWithParam<HostCase>
{
};

TEST_P(HostDetection, NamesTheHost)
{
    TestHost host;
    // The host's answers are set before the base is built. The test makes no detection call of its
    // own: the record has to be filled by the time GetHostInfo is read.
    host.product = GetParam().product;
    host.vendor = GetParam().vendor;
    host.vendorVersion = GetParam().vendorVersion;
    PluginBase base(TestHost::Callback, 1, 0);
    EXPECT_EQ(base.GetHostInfo().hostId, GetParam().hostId);
    EXPECT_STREQ(base.GetHostInfo().productString, GetParam().product);
    EXPECT_EQ(base.GetHostInfo().vendorVersion, GetParam().vendorVersion);
}

// The rows pin the edges of the matching. Cubase changes id between vendor versions 3700 and 3701;
// "logic" in lower case misses and gets 99, like an unknown host; "Audio Ease" is recognised by
// its vendor although the product is "Anything".
INSTANTIATE_TEST_SUITE_P(Hosts, HostDetection,
                         testing::Values(HostCase{"CubaseOld", "Cubase VST", "Steinberg", 3700, 10},
                                         HostCase{"Cubase", "Cubase VST", "Steinberg", 3701, 11},
                                         HostCase{"Logic", "Logic", "x", 1, 30},
                                         HostCase{"LogicLowerCase", "logic", "x", 1, 99},
                                         HostCase{"Nuendo", "Nuendo", "x", 1, 20},
                                         HostCase{"OvHost", "OVHOST", "x", 1, 1},
                                         HostCase{"OvDxi", "OV-DXi", "x", 1, 2},
                                         HostCase{"AudioEase", "Anything", "Audio Ease", 1, 40},
                                         HostCase{"Other", "Other Host", "Someone", 1, 99}),
                         [](const testing::TestParamInfo<HostCase>& info) { return info.param.name; });

TEST(HostDetection, AnyNonZeroAnswerSetsTheCapabilityBit)
{
    TestHost host;
    // Three of the four answers are non-zero, giving three bits. The -1 for "offline" counts just
    // as a 1 does, and the 0 for "editFile" adds nothing.
    host.canDo = {{"sendVstEvents", 1}, {"offline", -1}, {"closeFileSelector", 1}, {"editFile", 0}};
    PluginBase base(TestHost::Callback, 1, 0);
    EXPECT_EQ(base.GetHostInfo().canDoBits, 0x0001u | 0x0400u | 0x8000u);

    HostInfo none;
    none.canDoBits = 0x5;
    none.hostId = 7;
    // Without a callback the host id is reset from 7 to 0, but the capability bits are not
    // cleared, so a record used again keeps its old ones.
    none.Detect(nullptr);
    EXPECT_EQ(none.hostId, 0);
    EXPECT_EQ(none.canDoBits, 0x5u); // kept
}

TEST(HostDetection, AnUnterminatedProductStringIsCut)
{
    TestHost host;
    // 63 characters and a terminator fill 64 bytes. Reading back a length of 63 shows that no
    // character was lost and that a terminator follows the last one.
    host.product = std::string(63, 'p');
    PluginBase base(TestHost::Callback, 1, 0);
    EXPECT_EQ(std::strlen(base.GetHostInfo().productString), 63u);
}

} // namespace
