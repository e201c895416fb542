/*
 * Follows a plug-in through VstHost: loading and its failures, the calls the host makes, the
 * information it gathers, and what it answers once closed. Probe variants that are each broken in
 * one way provoke the load errors. The working probe logs the opcodes it receives in a record,
 * which RecordOf reaches while the instance lives. After closing, the record is read through the
 * library's ProbeLastClosed symbol, which needs a second handle opened beforehand.
 */
#include "host/VstHost.h"

#include "platform/vst/PF_VstLibrary.h"
#include "tests/host/ProbeFixture.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{

namespace vst = platform::vst;
using host::HostErrorCode;
using host::HostSettings;
using host::VstHost;
using hosttest::LoadProbe;
using hosttest::ProbePath;
using hosttest::RecordOf;

struct LoadFailure
{
    const char* target; // a probe variant, or "text" for a text file, "missing" for no file
    HostErrorCode code;
    const char* phrase;
};

// Names the case by its target when GoogleTest prints the parameter, in place of raw bytes.
void PrintTo(const LoadFailure& failure, std::ostream* os)
{
    *os << failure.target;
}

class VstHostLoadFailure : public testing::TestWithParam<LoadFailure>
{
};

// Besides the code and the phrase, the message must contain the file name, so a user with several
// plug-ins can tell which one failed.
TEST_P(VstHostLoadFailure, RefusesWithAClearError)
{
    testsupport::TempDir dir;
    const std::string target = GetParam().target;
    std::filesystem::path path = target == "text"      ? dir.WriteFile("fake-plugin.so", "#!/bin/sh\necho hi\n")
                                 : target == "missing" ? dir / "gone.so"
                                                       : ProbePath(target);
    host::HostError error;
    std::unique_ptr<VstHost> loaded = VstHost::Load(path, HostSettings{}, error);
    EXPECT_EQ(loaded, nullptr);
    EXPECT_EQ(error.code, GetParam().code) << error.message;
    EXPECT_NE(error.message.find(GetParam().phrase), std::string::npos) << error.message;
    EXPECT_NE(error.message.find(path.filename().string()), std::string::npos) << error.message;
}

// Each row gets one stage further than the one before: the file, the shared library, the entry
// symbol, the returned pointer, the magic number and finally the channel counts.
INSTANTIATE_TEST_SUITE_P(
    Cases, VstHostLoadFailure,
    testing::Values(LoadFailure{"missing", HostErrorCode::FILE_MISSING, "not found"},
                    LoadFailure{"text", HostErrorCode::NOT_LOADABLE, "not a loadable shared library"},
                    LoadFailure{"no_entry", HostErrorCode::NO_ENTRY_POINT, "exports neither"},
                    LoadFailure{"null_entry", HostErrorCode::ENTRY_RETURNED_NULL, "returned no effect"},
                    LoadFailure{"bad_magic", HostErrorCode::BAD_MAGIC, "'Junk', not 'VstP'"},
                    LoadFailure{"wild_io", HostErrorCode::BAD_RECORD, "100000 outputs"}));

TEST(VstHostLoad, RefusesSettingsOutsideTheServedRanges)
{
    struct Case
    {
        double rate;
        int32_t block;
        double tempo;
    };
    // Each case spoils one setting and keeps the others ordinary, and the plug-in is the working
    // one, so only that setting can cause the refusal. Rate and block size are tried beyond both
    // ends of their range.
    for (Case c : {Case{0.0, 512, 120.0}, Case{44100.0, 0, 120.0}, Case{44100.0, 70000, 120.0},
                   Case{44100.0, 512, -1.0}, Case{2e6, 512, 120.0}})
    {
        HostSettings settings;
        settings.sampleRate = c.rate;
        settings.blockSize = c.block;
        settings.tempoBpm = c.tempo;
        host::HostError error;
        EXPECT_EQ(VstHost::Load(ProbePath("full"), settings, error), nullptr);
        EXPECT_EQ(error.code, HostErrorCode::BAD_SETTINGS) << c.rate << " " << c.block;
    }
}

// The log must match exactly, from effOpen to effClose. Stopping mirrors starting: effStopProcess
// comes before the mains go off, and both come before effClose.
TEST(VstHostLoad, DrivesTheEffectThroughItsLifeInTheUsualOrder)
{
    // The probe keeps the record of its last closed instance in the library;
    // a second handle keeps the library loaded after the host unloads it.
    vst::PluginLibrary keep;
    ASSERT_TRUE(keep.Open(ProbePath("full")));
    HostSettings settings;
    settings.sampleRate = 48000.0;
    settings.blockSize = 256;
    auto vstHost = LoadProbe(settings);
    ASSERT_TRUE(vstHost);
    EXPECT_EQ(vstHost->EntryName(), "VSTPluginMain");
    {
        // The reference is valid only until Close, so it is confined to this block.
        const probe::ProbeRecord& record = RecordOf(*vstHost);
        EXPECT_EQ(record.entry, 1);
        // Callbacks made inside the entry point, before the record exists,
        // are answered by the loading host.
        EXPECT_EQ(record.hostVersionAtEntry, 2400);
        EXPECT_EQ(record.sampleRateAtEntry, 48000);
        EXPECT_EQ(record.sampleRate, 48000.0f);
        EXPECT_EQ(record.blockSize, 256);
    }
    ASSERT_TRUE(vstHost->ProcessBlock({}, 256));
    vstHost->Close();
    EXPECT_FALSE(vstHost->IsLoaded());
    // The expected list holds a single effClose, so a second Close that reached the plug-in again
    // would fail the comparison below.
    vstHost->Close(); // idempotent

    // The function and the record it returns live in the library, so both depend on `keep` staying
    // open.
    auto lastClosed = reinterpret_cast<const probe::ProbeRecord* (*)()>(keep.FindSymbol("ProbeLastClosed"));
    ASSERT_NE(lastClosed, nullptr);
    const probe::ProbeRecord& closed = *lastClosed();
    std::vector<std::pair<int32_t, intptr_t>> calls;
    for (int32_t i = 0; i < closed.opcodeCount; ++i)
        calls.emplace_back(closed.opcodes[i], closed.opcodeValues[i]);
    // The sample rate travels in the call's float argument, which is why its value here is 0; the
    // record's sampleRate was checked above. The request RecordOf sends is not in the list, as the
    // probe leaves it out of its log.
    const std::vector<std::pair<int32_t, intptr_t>> expected = {
        {vst::effOpen, 0},         {vst::effSetSampleRate, 0}, {vst::effSetBlockSize, 256},
        {vst::effMainsChanged, 1}, {vst::effStartProcess, 0},  {vst::effStopProcess, 0},
        {vst::effMainsChanged, 0}, {vst::effClose, 0},
    };
    EXPECT_EQ(calls, expected);
}

TEST(VstHostLoad, ClosedWhileLoadingAPluginWithImpossibleChannels)
{
    // The wild probe is a valid effect: the host must close it (which frees
    // the instance) before unloading, or the leak check of this build fails.
    vst::PluginLibrary keep;
    ASSERT_TRUE(keep.Open(ProbePath("wild_io")));
    host::HostError error;
    // A failed load returns no host to ask, so the record of the last closed instance is the only
    // evidence that effClose was sent.
    EXPECT_EQ(VstHost::Load(ProbePath("wild_io"), HostSettings{}, error), nullptr);
    auto lastClosed = reinterpret_cast<const probe::ProbeRecord* (*)()>(keep.FindSymbol("ProbeLastClosed"));
    const probe::ProbeRecord& closed = *lastClosed();
    // Guards the index below, which would be -1 for an empty log.
    ASSERT_GE(closed.opcodeCount, 1);
    EXPECT_EQ(closed.opcodes[closed.opcodeCount - 1], vst::effClose);
}

TEST(VstHostLoad, QueryInfoReportsNamesCountsAndCapabilities)
{
    auto vstHost = LoadProbe();
    ASSERT_TRUE(vstHost);
    host::PluginInfo info = vstHost->QueryInfo();
    EXPECT_EQ(info.effectName, "Probe");
    EXPECT_EQ(info.vendorString, "Quaverly Tests");
    EXPECT_EQ(info.productString, "Probe Instrument");
    EXPECT_EQ(info.programName, "Init");
    EXPECT_EQ(info.vendorVersion, 7);
    EXPECT_EQ(info.vstVersion, 2400);
    EXPECT_EQ(info.category, vst::kPlugCategSynth);
    EXPECT_EQ(info.uniqueID, probe::PROBE_UNIQUE_ID);
    EXPECT_EQ(host::FourCharText(info.uniqueID), "'QPrb'");
    EXPECT_EQ(info.version, 3);
    EXPECT_EQ(info.numInputs, 2);
    EXPECT_EQ(info.numOutputs, 2);
    EXPECT_EQ(info.numParams, 2);
    EXPECT_EQ(info.flags, vst::effFlagsIsSynth | vst::effFlagsCanReplacing);
    // Looks up the plug-in's answer to a capability word: 1 is yes, -1 is no and 0 is don't know.
    // 99 is none of these, so a word the host did not ask about cannot pass for an answer.
    auto answer = [&](const std::string& word) {
        auto found = std::find_if(info.capabilities.begin(), info.capabilities.end(),
                                  [&](const auto& entry) { return entry.first == word; });
        return found == info.capabilities.end() ? 99 : found->second;
    };
    EXPECT_EQ(answer("receiveVstMidiEvent"), 1);
    EXPECT_EQ(answer("offline"), -1);
    EXPECT_EQ(answer("sendVstEvents"), 0);
}

TEST(VstHostLoad, ParameterProgramAndChunkCallsReachThePlugin)
{
    auto vstHost = LoadProbe();
    ASSERT_TRUE(vstHost);
    vstHost->SetParameter(1, 0.75f);
    EXPECT_EQ(vstHost->GetParameter(1), 0.75f);
    EXPECT_EQ(vstHost->ParameterName(0), "Level");
    EXPECT_EQ(vstHost->ParameterLabel(0), "dB");
    EXPECT_EQ(vstHost->ParameterDisplay(1), "0.75");

    EXPECT_TRUE(vstHost->GetChunk(false).empty()); // the probe has no state yet
    // The zero byte in the middle would cut the data short if the state were handled as text; the
    // 7 after it shows that the full length is kept.
    const std::vector<uint8_t> state = {1, 2, 3, 250, 0, 7};
    EXPECT_EQ(vstHost->SetChunk(state, true), 1);
    EXPECT_EQ(vstHost->GetChunk(true), state);
    // The set-program bracket comes around the program change.
    vstHost->SetProgram(0);
    const probe::ProbeRecord& record = RecordOf(*vstHost);
    ASSERT_GE(record.opcodeCount, 3);
    // Points at the last three logged opcodes; the check above makes sure that there are three.
    // Calls made earlier in the test do not matter this way.
    const int32_t* last = record.opcodes + record.opcodeCount - 3;
    EXPECT_EQ(last[0], vst::effBeginSetProgram);
    EXPECT_EQ(last[1], vst::effSetProgram);
    EXPECT_EQ(last[2], vst::effEndSetProgram);
}

// The VstHost object outlives its plug-in, and calls on it must stay harmless: numbers come back
// as 0, text as empty and processing as false. ProcessBlock leaves its reason in LastError, while
// RenderToBuffers hands it back through its error argument.
TEST(VstHostLoad, EveryCallAfterCloseAnswersItsDefault)
{
    auto vstHost = LoadProbe();
    ASSERT_TRUE(vstHost);
    vstHost->Close();
    EXPECT_EQ(vstHost->Dispatch(vst::effGetVendorVersion), 0);
    EXPECT_EQ(vstHost->DispatchText(vst::effGetEffectName), "");
    EXPECT_EQ(vstHost->GetParameter(0), 0.0f);
    EXPECT_FALSE(vstHost->ProcessBlock({}, 16));
    EXPECT_EQ(vstHost->LastError().code, HostErrorCode::NOT_LOADED);
    host::HostError error;
    std::vector<std::vector<float>> out;
    EXPECT_FALSE(vstHost->RenderToBuffers({}, 100, out, error));
    EXPECT_EQ(error.code, HostErrorCode::NOT_LOADED);
}

} // namespace
