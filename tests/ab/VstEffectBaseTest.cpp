// The effect base and its dispatchers, driven through the AEffect record as a
// host drives them.

#include "ab/src/VstEditor.h"
#include "ab/src/VstEffectExt.h"

#include "platform/rt/PF_Realtime.h"
#include "tests/ab/RecordingHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace vst = platform::vst;
using abtest::RecordingHost;

namespace
{

// These tallies live in the test, not in the effect, because closing the record deletes the effect
// and the tests still read closes and destroyed afterwards. A Counters object must outlive the
// effect that refers to it.
struct Counters
{
    int32_t setSampleRate = 0;
    int32_t setBlockSize = 0;
    int32_t closes = 0;
    int32_t destroyed = 0;
    // No test sends -100 as a program, so finding it unchanged proves that SetProgram was not
    // reached. Starting at 0 or -1 could be mistaken for a real call.
    int32_t programSet = -100;
};

// An effect whose overrides count their calls, or throw when a test sets one of the switches
// through Object(). It also supplies the 4 programs and 3 parameters that the record is expected
// to show.
class TestEffect : public VstEffectExt
{
public:
    // In counters(counters) the outer name is the member and the inner one the argument, so the
    // reference binds to the caller's object and nothing is copied.
    TestEffect(vst::AudioMasterCallback host, Counters& counters, int32_t programs = 4)
        : VstEffectExt(host, programs, 3), counters(counters)
    {
    }
    ~TestEffect() override { ++counters.destroyed; }

    // The accumulating form adds to what the buffers already hold. It throws before touching a
    // sample, so a failed call leaves the output exactly as the caller prepared it.
    void Process(float**, float** outputs, int32_t frames) override
    {
        if (throwInProcess)
            Throw();
        for (int32_t c = 0; c < effect.numOutputs; ++c)
            for (int32_t i = 0; i < frames; ++i)
                outputs[c][i] += 1.0f;
    }
    // Writes the complete block before it throws, so the outputs hold 0.5 at the moment of
    // failure. Any silence a test finds afterwards must have been written by the entry point that
    // caught the exception.
    void ProcessReplacing(float**, float** outputs, int32_t frames) override
    {
        for (int32_t c = 0; c < effect.numOutputs; ++c)
            for (int32_t i = 0; i < frames; ++i)
                outputs[c][i] = 0.5f;
        if (throwInProcess)
            Throw();
    }
    // The throw comes before the base dispatcher is called, so with the switch on no opcode that
    // arrives here is carried out. It raises std::bad_alloc where the other overrides raise
    // std::runtime_error; the two share only std::exception as a base, so more than one kind of
    // exception is exercised.
    intptr_t Dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) override
    {
        if (throwInDispatcher)
            throw std::bad_alloc();
        return VstEffectExt::Dispatcher(opcode, index, value, ptr, opt);
    }
    // Shares the dispatcher's switch, so one flag makes the dispatcher and both parameter entry
    // points fail. It also makes no host call, which the host query test relies on when it counts
    // a single call for SetParameterAutomated.
    void SetParameter(int32_t, float) override
    {
        if (throwInDispatcher)
            throw std::runtime_error("set");
    }
    // The constant 0.75 differs from the 0.0 expected after a throw, so a test can tell a real
    // answer from a contained failure.
    float GetParameter(int32_t) override
    {
        if (throwInDispatcher)
            throw std::runtime_error("get");
        return 0.75f;
    }
    // Counts before it throws, so closes reads 1 on the throwing path as well.
    void Close() override
    {
        ++counters.closes;
        if (throwInClose)
            throw std::runtime_error("close");
    }
    float GetVu() override { return vu; }
    // Counts the call and then forwards it, so a test can tell whether a new rate came through
    // this setter or was stored directly. SetBlockSize works the same way.
    void SetSampleRate(float rate) override
    {
        ++counters.setSampleRate;
        VstEffectExt::SetSampleRate(rate);
    }
    void SetBlockSize(int32_t size) override
    {
        ++counters.setBlockSize;
        VstEffectExt::SetBlockSize(size);
    }
    // Only records the number and does not forward it; the tests look at what gets past the range
    // check, not at a program change.
    void SetProgram(int32_t program) override { counters.programSet = program; }

    // A fault inside a process call; making the exception may allocate,
    // which the test allows here.
    [[noreturn]] static void Throw()
    {
        // A named local, so it is still alive while the throw expression builds the exception, and
        // it ends as the stack unwinds out of this function.
        platform::RealtimeExemption allowed;
        throw std::runtime_error("process");
    }

    Counters& counters;
    bool throwInProcess = false;
    bool throwInDispatcher = false;
    bool throwInClose = false;
    float vu = 0.0f;
};

// Creates an effect and hands out its record; the record is the only handle
// the tests use, as a host would.
vst::AEffect* NewEffect(Counters& counters, vst::AudioMasterCallback host = &RecordingHost::Callback)
{
    // Nobody keeps the TestEffect pointer. The object is freed by dispatching effClose on its
    // record, so each test that calls this has to close the record once.
    return (new TestEffect(host, counters))->GetAEffect();
}

// The cast is not checked at run time, so the record must come from NewEffect. The reference dies
// with the effect and must not be used after Close.
TestEffect& Object(vst::AEffect* record)
{
    return *static_cast<TestEffect*>(VstEffectBase::FromAEffect(record));
}

// Calls through the function pointer in the record instead of the C++ method, so the entry point's
// own checks and exception handling are part of what is tested.
intptr_t Dispatch(vst::AEffect* record, int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                  float opt = 0.0f)
{
    return record->dispatcher(record, opcode, index, value, ptr, opt);
}

void Close(vst::AEffect* record)
{
    // This deletes the effect, and with it an editor it owns. After this call the tests read only
    // their own Counters or EditorLog.
    Dispatch(record, vst::effClose);
}

} // namespace

TEST(VstEffectBase, FreshRecordDescribesADefaultEffect)
{
    Counters counters;
    vst::AEffect* record = NewEffect(counters);
    EXPECT_EQ(record->magic, 0x56737450);
    EXPECT_EQ(record->uniqueID, 0x4E6F4566); // 'NoEf'
    EXPECT_EQ(record->version, 1);
    EXPECT_EQ(record->numInputs, 1);
    EXPECT_EQ(record->numOutputs, 2);
    // The program and parameter counts come from the TestEffect constructor. It sets no channel
    // counts, so the 1 input and 2 outputs above are the defaults of its base classes.
    EXPECT_EQ(record->numPrograms, 4);
    EXPECT_EQ(record->numParams, 3);
    EXPECT_EQ(record->flags, 0);
    EXPECT_EQ(record->ioRatio, 1.0f);
    EXPECT_EQ(record->object, static_cast<void*>(&Object(record)));
    EXPECT_EQ(record->user, nullptr);
    EXPECT_EQ(record->resvd1, 0);
    EXPECT_EQ(record->initialDelay, 0);
    EXPECT_NE(record->dispatcher, nullptr);
    EXPECT_NE(record->process, nullptr);
    EXPECT_NE(record->processReplacing, nullptr);
    EXPECT_NE(record->setParameter, nullptr);
    EXPECT_NE(record->getParameter, nullptr);
    // The double precision pointer stays null, while the single precision entry points checked
    // above are all filled in.
    EXPECT_EQ(record->processDoubleReplacing, nullptr);
    for (char byte : record->future)
        EXPECT_EQ(byte, 0);
    Close(record);
}

TEST(VstEffectBase, DispatcherAnswersTheDefaults)
{
    RecordingHost host;
    Counters counters;
    vst::AEffect* record = NewEffect(counters);
    struct Case
    {
        int32_t opcode;
        int32_t index;
        intptr_t value;
        intptr_t answer;
    };
    // Some rows show that arguments are not looked at: effCanBeAutomated answers 1 for index 9999
    // although the effect has 3 parameters. Others show one passed back, as the 777 given to
    // effSetTotalSampleToProcess. The last rows send bare numbers, negative ones and INT32_MIN
    // included, which must be answered with 0.
    const Case cases[] = {
        {vst::effIdentify, 0, 0, 0x4E764566}, // 'NvEf'
        {vst::effGetVstVersion, 0, 0, 2300},
        {vst::effKeysRequired, 0, 0, 1},
        {vst::effCanBeAutomated, 0, 0, 1},
        {vst::effCanBeAutomated, 9999, 0, 1},
        {vst::effGetNumProgramCategories, 0, 0, 1},
        {vst::effGetPlugCategory, 0, 0, 0},
        {vst::effConnectInput, 0, 1, 1},
        {vst::effConnectOutput, 1, 0, 1},
        {vst::effSetTotalSampleToProcess, 0, 777, 777},
        {vst::effGetCurrentMidiProgram, 0, 0, -1},
        {vst::effGetVu, 0, 0, 0},
        {vst::effGetTailSize, 0, 0, 0},
        {vst::effEditGetRect, 0, 0, 0}, // no editor
        {vst::effEditKeyDown, 'a', 0, 0},
        {77, 0, 0, 0},
        {1000, 0, 0, 0},
        {-1, 0, 0, 0},
        {INT32_MIN, 0, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Dispatch(record, c.opcode, c.index, c.value), c.answer) << "opcode " << c.opcode;
    // The program name comes back empty, whatever the buffer held.
    char text[64] = "stale";
    Dispatch(record, vst::effGetProgramName, 0, 0, text);
    EXPECT_STREQ(text, "");
    // The category follows the synth flag: the same opcode answered 0 in the table above, before
    // the flag was set.
    Object(record).IsSynth(true);
    EXPECT_EQ(Dispatch(record, vst::effGetPlugCategory), vst::kPlugCategSynth);
    Close(record);
}

TEST(VstEffectBase, VuIsScaledTo32767AndTruncated)
{
    Counters counters;
    vst::AEffect* record = NewEffect(counters);
    struct Case
    {
        float vu;
        intptr_t answer;
    };
    // 0.5 * 32767 is 16383.5, which becomes 16383. For -0.5 the answer is -16383, so the cut goes
    // towards zero and not down to -16384. NaN needs an answer of its own, because converting it
    // to an integer is undefined in C++; here it is 0.
    for (Case c : {Case{0.5f, 16383}, Case{-0.5f, -16383}, Case{1.0f, 32767}, Case{std::nanf(""), 0}})
    {
        Object(record).vu = c.vu;
        EXPECT_EQ(Dispatch(record, vst::effGetVu), c.answer) << c.vu;
    }
    Close(record);
}

TEST(VstEffectBase, BlockSizeAndRateTogetherAreStoredWithoutTheSetters)
{
    Counters counters;
    vst::AEffect* record = NewEffect(counters);
    TestEffect& effect = Object(record);
    // The rate and block size an effect holds before the host has sent either.
    EXPECT_EQ(effect.GetSampleRate(), 44100.0f);
    EXPECT_EQ(effect.GetBlockSize(), 1024);
    // The combined opcode carries the block size in value and the rate in opt.
    EXPECT_EQ(Dispatch(record, vst::effSetBlockSizeAndSampleRate, 0, 256, nullptr, 96000.0f), 1);
    EXPECT_EQ(effect.GetBlockSize(), 256);
    EXPECT_EQ(effect.GetSampleRate(), 96000.0f);
    // Both numbers changed while the counters stayed at 0, so an effect that reacts to changes
    // inside its setter overrides is not told about this opcode.
    EXPECT_EQ(counters.setBlockSize, 0);
    EXPECT_EQ(counters.setSampleRate, 0);
    // The separate opcodes do call them.
    Dispatch(record, vst::effSetSampleRate, 0, 0, nullptr, 48000.0f);
    Dispatch(record, vst::effSetBlockSize, 0, 64);
    EXPECT_EQ(counters.setSampleRate, 1);
    EXPECT_EQ(counters.setBlockSize, 1);
    EXPECT_EQ(effect.GetSampleRate(), 48000.0f);
    EXPECT_EQ(effect.GetBlockSize(), 64);
    Close(record);
}

TEST(VstEffectBase, SetProgramChecksOnlyTheUpperBound)
{
    Counters counters;
    vst::AEffect* record = NewEffect(counters); // 4 programs
    // With 4 programs the highest valid number is 3, so 4 is the first one refused and the
    // override is not called.
    Dispatch(record, vst::effSetProgram, 0, 4);
    EXPECT_EQ(counters.programSet, -100);
    // The low 32 bits of this value are all zero. Narrowed to int32_t before the comparison it
    // would pass as program 0, so the unchanged -100 shows that the bound is checked at full
    // width.
    Dispatch(record, vst::effSetProgram, 0, intptr_t(1) << 40);
    EXPECT_EQ(counters.programSet, -100);
    Dispatch(record, vst::effSetProgram, 0, 3);
    EXPECT_EQ(counters.programSet, 3);
    // There is no lower bound, so -1 is delivered as it stands. An override that uses the number
    // as an index has to deal with negative values itself.
    Dispatch(record, vst::effSetProgram, 0, -1);
    EXPECT_EQ(counters.programSet, -1);
    Close(record);
}

TEST(VstEffectBase, CloseAnswersOneAndDeletesTheObjectWhateverCloseDoes)
{
    for (bool throwing : {false, true})
    {
        // Each pass gets fresh counters, so the expected 1 means once per effect.
        Counters counters;
        vst::AEffect* record = NewEffect(counters);
        Object(record).throwInClose = throwing;
        // On the second pass Close() throws inside this call. The answer must still be 1 and the
        // destructor must still run, otherwise a failing effect would leak.
        EXPECT_EQ(Dispatch(record, vst::effClose), 1);
        EXPECT_EQ(counters.closes, 1);
        EXPECT_EQ(counters.destroyed, 1);
    }
}

TEST(VstEffectBase, NoExceptionReachesTheHost)
{
    Counters counters;
    vst::AEffect* record = NewEffect(counters);
    TestEffect& effect = Object(record);
    effect.throwInDispatcher = true;
    effect.throwInProcess = true;

    // A working effect answers this opcode with a nonzero number, so 0 here is the answer for a
    // contained exception.
    EXPECT_EQ(Dispatch(record, vst::effIdentify), 0);
    // There is no result to check; the test passes this line if the exception does not come out of
    // the call.
    record->setParameter(record, 0, 0.5f);
    EXPECT_EQ(record->getParameter(record, 0), 0.0f);

    // 9.0 is neither the 0.5 that the override writes nor the 0.0 expected at the end, so a sample
    // skipped by both would be noticed.
    std::vector<float> left(32, 9.0f), right(32, 9.0f);
    float* outputs[2] = {left.data(), right.data()};
    record->processReplacing(record, nullptr, outputs, 32);
    for (float x : left)
        ASSERT_EQ(x, 0.0f); // a failed replacing block is silent, not half written
    for (float x : right)
        ASSERT_EQ(x, 0.0f);
    // Assigning the same number of elements does not reallocate, so the pointer already stored in
    // outputs stays valid.
    left.assign(32, 2.0f);
    record->process(record, nullptr, outputs, 32);
    // The accumulating call is not silenced on failure. Its buffer may already hold other signals,
    // so the 2.0 that was there before must survive.
    EXPECT_EQ(left[0], 2.0f);

    // The switch has to go off before closing, because while it is on the override throws before
    // the base dispatcher can see effClose.
    effect.throwInDispatcher = false;
    EXPECT_EQ(record->getParameter(record, 0), 0.75f);
    Close(record);
    EXPECT_EQ(counters.destroyed, 1);
}

TEST(VstEffectBase, EntryPointsIgnoreForeignRecords)
{
    // Value initialisation leaves the object and function pointers null. The entry points
    // therefore have to be called directly, and they must reject the record by its magic before
    // using its object.
    vst::AEffect foreign{};
    foreign.magic = 0x12345678;
    float sample = 3.0f;
    float* outputs[1] = {&sample};
    EXPECT_EQ(VstEffectBase::DispatcherEntry(&foreign, vst::effIdentify, 0, 0, nullptr, 0.0f), 0);
    // Even effClose on a null record is answered with 0 instead of the usual 1, since there is
    // nothing to delete.
    EXPECT_EQ(VstEffectBase::DispatcherEntry(nullptr, vst::effClose, 0, 0, nullptr, 0.0f), 0);
    VstEffectBase::ProcessReplacingEntry(&foreign, nullptr, outputs, 1);
    VstEffectBase::SetParameterEntry(nullptr, 0, 1.0f);
    EXPECT_EQ(VstEffectBase::GetParameterEntry(&foreign, 0), 0.0f);
    // A rejected record also means that the output buffer passed along with it is left alone.
    EXPECT_EQ(sample, 3.0f);
}

TEST(VstEffectBase, NullTextAndRecordPointersFromTheHostAreRefused)
{
    Counters counters;
    vst::AEffect* record = NewEffect(counters);
    // These opcodes expect a buffer, a string or a structure in ptr. For effGetSpeakerArrangement
    // the value carries a second address, and it is null here as well. Each must answer 0 without
    // reading or writing through the null pointer.
    for (int32_t opcode : {vst::effSetProgramName, vst::effGetProgramName, vst::effGetParamLabel,
                           vst::effGetParamDisplay, vst::effGetParamName, vst::effGetChunk, vst::effSetChunk,
                           vst::effProcessEvents, vst::effString2Parameter, vst::effGetProgramNameIndexed,
                           vst::effGetInputProperties, vst::effGetOutputProperties, vst::effGetEffectName,
                           vst::effGetVendorString, vst::effGetProductString, vst::effCanDo,
                           vst::effGetParameterProperties, vst::effGetMidiProgramName, vst::effGetMidiKeyName,
                           vst::effShellGetNextPlugin, vst::effGetSpeakerArrangement})
        EXPECT_EQ(Dispatch(record, opcode, 0, 0, nullptr), 0) << opcode;
    Close(record);
}

TEST(VstEffectBase, FlagSettersSetAndClearTheirBits)
{
    Counters counters;
    vst::AEffect* record = NewEffect(counters);
    TestEffect& effect = Object(record);
    struct Case
    {
        // A lambda without captures converts to a plain function pointer, so the table can hold
        // one setter call per row.
        void (*set)(TestEffect&, bool);
        int32_t bit;
    };
    // The bits are written as numbers and not as names, so a changed constant in a header would
    // make this test fail. A host reads these bits from the record, so their positions must not
    // move.
    const Case cases[] = {
        {[](TestEffect& e, bool on) { e.HasClip(on); }, 2},
        {[](TestEffect& e, bool on) { e.HasVu(on); }, 4},
        {[](TestEffect& e, bool on) { e.CanMono(on); }, 8},
        {[](TestEffect& e, bool on) { e.CanProcessReplacing(on); }, 16},
        {[](TestEffect& e, bool on) { e.ProgramsAreChunks(on); }, 32},
        {[](TestEffect& e, bool on) { e.IsSynth(on); }, 256},
        {[](TestEffect& e, bool on) { e.NoTail(on); }, 512},
        {[](TestEffect& e, bool on) { e.WantAsyncOperation(on); }, 1024},
        {[](TestEffect& e, bool on) { e.HasExternalBuffer(on); }, 2048},
    };
    for (const Case& c : cases)
    {
        c.set(effect, true);
        // The whole flags word is compared, not just the one bit, so a setter that disturbs
        // another flag fails too. This works because flags starts at 0 and each row clears its bit
        // again.
        EXPECT_EQ(record->flags, c.bit);
        c.set(effect, false);
        EXPECT_EQ(record->flags, 0);
    }
    // These setters write straight into the record, which is where the host looks, so the results
    // are read from there and not through the object.
    effect.SetUniqueId(0x41424344);
    effect.SetNumInputs(0);
    effect.SetNumOutputs(16);
    effect.SetInitialDelay(128);
    effect.SetRealtimeQualities(3);
    effect.SetOfflineQualities(5);
    EXPECT_EQ(record->uniqueID, 0x41424344);
    EXPECT_EQ(record->numInputs, 0);
    EXPECT_EQ(record->numOutputs, 16);
    EXPECT_EQ(record->initialDelay, 128);
    EXPECT_EQ(record->realQualities, 3);
    EXPECT_EQ(record->offQualities, 5);
    Close(record);
}

// ---------------------------------------------------------------------------
// Host queries.

TEST(VstEffectBase, HostQueriesPassTheirArgumentsExactly)
{
    // The effect is given only a function pointer and never this object, yet its calls are read
    // from here. It is declared before the effect so that it outlives it.
    RecordingHost host;
    Counters counters;
    vst::AEffect* record = NewEffect(counters);
    TestEffect& e = Object(record);
    char text[128] = {};
    int marker = 0;
    // The address of an int takes the place of the real structures. The queries must pass it on
    // without reading through it, and only the address is compared.
    void* const somewhere = &marker;
    auto* task = static_cast<vst::VstOfflineTask*>(somewhere);
    auto* files = static_cast<vst::VstAudioFile*>(somewhere);
    auto* window = static_cast<vst::VstWindow*>(somewhere);
    auto* select = static_cast<vst::VstFileSelect*>(somewhere);

    struct Case
    {
        const char* name;
        void (*call)(TestEffect&, char*, void*);
        // The order is effect, opcode, index, value, ptr, opt. The null effect in each row is not
        // compared; the loop checks the received one against the record instead.
        abtest::HostCallRecord expected; // effect filled in below
    };
    // Several rows show how arguments are placed. Both pin queries use opcode 4 and differ in
    // value, 0 for input and 1 for output. OfflineStart(files, 3, 2) sends 3 as value and 2 as
    // index, and the true given to OfflineRead becomes index 1. GetPreviousPlug(3) and
    // GetNextPlug(3) drop their argument. The 1 << 40 in HostVendorSpecific shows that value keeps
    // its full width.
    const Case cases[] = {
        {"SetParameterAutomated", [](TestEffect& x, char*, void*) { x.SetParameterAutomated(7, 0.25f); },
         {nullptr, 0, 7, 0, nullptr, 0.25f}},
        {"GetMasterVersion", [](TestEffect& x, char*, void*) { x.GetMasterVersion(); }, {nullptr, 1, 0, 0, nullptr, 0}},
        {"GetCurrentUniqueId", [](TestEffect& x, char*, void*) { x.GetCurrentUniqueId(); }, {nullptr, 2, 0, 0, nullptr, 0}},
        {"MasterIdle", [](TestEffect& x, char*, void*) { x.MasterIdle(); }, {nullptr, 3, 0, 0, nullptr, 0}},
        {"IsInputConnected", [](TestEffect& x, char*, void*) { x.IsInputConnected(5); }, {nullptr, 4, 5, 0, nullptr, 0}},
        {"IsOutputConnected", [](TestEffect& x, char*, void*) { x.IsOutputConnected(6); }, {nullptr, 4, 6, 1, nullptr, 0}},
        {"WantEvents", [](TestEffect& x, char*, void*) { x.WantEvents(1); }, {nullptr, 6, 0, 1, nullptr, 0}},
        {"GetTimeInfo", [](TestEffect& x, char*, void*) { x.GetTimeInfo(0xAE02); }, {nullptr, 7, 0, 0xAE02, nullptr, 0}},
        {"TempoAt", [](TestEffect& x, char*, void*) { x.TempoAt(4410); }, {nullptr, 10, 0, 4410, nullptr, 0}},
        {"GetNumAutomatableParameters", [](TestEffect& x, char*, void*) { x.GetNumAutomatableParameters(); },
         {nullptr, 11, 0, 0, nullptr, 0}},
        {"GetParameterQuantization", [](TestEffect& x, char*, void*) { x.GetParameterQuantization(); },
         {nullptr, 12, 0, 0, nullptr, 0}},
        {"IoChanged", [](TestEffect& x, char*, void*) { x.IoChanged(); }, {nullptr, 13, 0, 0, nullptr, 0}},
        {"NeedIdle", [](TestEffect& x, char*, void*) { x.NeedIdle(); }, {nullptr, 14, 0, 0, nullptr, 0}},
        {"SizeWindow", [](TestEffect& x, char*, void*) { x.SizeWindow(640, 480); }, {nullptr, 15, 640, 480, nullptr, 0}},
        {"UpdateSampleRate", [](TestEffect& x, char*, void*) { x.UpdateSampleRate(); }, {nullptr, 16, 0, 0, nullptr, 0}},
        {"UpdateBlockSize", [](TestEffect& x, char*, void*) { x.UpdateBlockSize(); }, {nullptr, 17, 0, 0, nullptr, 0}},
        {"GetInputLatency", [](TestEffect& x, char*, void*) { x.GetInputLatency(); }, {nullptr, 18, 0, 0, nullptr, 0}},
        {"GetOutputLatency", [](TestEffect& x, char*, void*) { x.GetOutputLatency(); }, {nullptr, 19, 0, 0, nullptr, 0}},
        {"GetPreviousPlug", [](TestEffect& x, char*, void*) { x.GetPreviousPlug(3); }, {nullptr, 20, 0, 0, nullptr, 0}},
        {"GetNextPlug", [](TestEffect& x, char*, void*) { x.GetNextPlug(3); }, {nullptr, 21, 0, 0, nullptr, 0}},
        {"WillProcessReplacing", [](TestEffect& x, char*, void*) { x.WillProcessReplacing(); }, {nullptr, 22, 0, 0, nullptr, 0}},
        {"GetCurrentProcessLevel", [](TestEffect& x, char*, void*) { x.GetCurrentProcessLevel(); },
         {nullptr, 23, 0, 0, nullptr, 0}},
        {"GetAutomationState", [](TestEffect& x, char*, void*) { x.GetAutomationState(); }, {nullptr, 24, 0, 0, nullptr, 0}},
        {"OfflineStart",
         [](TestEffect& x, char*, void* p) { x.OfflineStart(static_cast<vst::VstAudioFile*>(p), 3, 2); },
         {nullptr, 25, 2, 3, files, 0}},
        {"OfflineRead",
         [](TestEffect& x, char*, void* p) { x.OfflineRead(static_cast<vst::VstOfflineTask*>(p), 9, true); },
         {nullptr, 26, 1, 9, task, 0}},
        {"OfflineWrite",
         [](TestEffect& x, char*, void* p) { x.OfflineWrite(static_cast<vst::VstOfflineTask*>(p), 8); },
         {nullptr, 27, 0, 8, task, 0}},
        {"OfflineGetCurrentPass", [](TestEffect& x, char*, void*) { x.OfflineGetCurrentPass(); }, {nullptr, 28, 0, 0, nullptr, 0}},
        {"OfflineGetCurrentMetaPass", [](TestEffect& x, char*, void*) { x.OfflineGetCurrentMetaPass(); },
         {nullptr, 29, 0, 0, nullptr, 0}},
        {"SetOutputSampleRate", [](TestEffect& x, char*, void*) { x.SetOutputSampleRate(22050.0f); },
         {nullptr, 30, 0, 0, nullptr, 22050.0f}},
        {"GetOutputSpeakerArrangement", [](TestEffect& x, char*, void*) { x.GetOutputSpeakerArrangement(); },
         {nullptr, 31, 0, 0, nullptr, 0}},
        {"GetHostVendorString", [](TestEffect& x, char* t, void*) { x.GetHostVendorString(t); }, {nullptr, 32, 0, 0, text, 0}},
        {"GetHostProductString", [](TestEffect& x, char* t, void*) { x.GetHostProductString(t); },
         {nullptr, 33, 0, 0, text, 0}},
        {"GetHostVendorVersion", [](TestEffect& x, char*, void*) { x.GetHostVendorVersion(); }, {nullptr, 34, 0, 0, nullptr, 0}},
        {"HostVendorSpecific", [](TestEffect& x, char*, void* p) { x.HostVendorSpecific(4, intptr_t(1) << 40, p, 1.5f); },
         {nullptr, 35, 4, intptr_t(1) << 40, somewhere, 1.5f}},
        {"CanHostDo", [](TestEffect& x, char* t, void*) { x.CanHostDo(t); }, {nullptr, 37, 0, 0, text, 0}},
        {"GetHostLanguage", [](TestEffect& x, char*, void*) { x.GetHostLanguage(); }, {nullptr, 38, 0, 0, nullptr, 0}},
        {"OpenWindow", [](TestEffect& x, char*, void* p) { x.OpenWindow(static_cast<vst::VstWindow*>(p)); },
         {nullptr, 39, 0, 0, window, 0}},
        {"CloseWindow", [](TestEffect& x, char*, void* p) { x.CloseWindow(static_cast<vst::VstWindow*>(p)); },
         {nullptr, 40, 0, 0, window, 0}},
        {"GetDirectory", [](TestEffect& x, char*, void*) { x.GetDirectory(); }, {nullptr, 41, 0, 0, nullptr, 0}},
        {"UpdateDisplay", [](TestEffect& x, char*, void*) { x.UpdateDisplay(); }, {nullptr, 42, 0, 0, nullptr, 0}},
        {"BeginEdit", [](TestEffect& x, char*, void*) { x.BeginEdit(11); }, {nullptr, 43, 11, 0, nullptr, 0}},
        {"EndEdit", [](TestEffect& x, char*, void*) { x.EndEdit(12); }, {nullptr, 44, 12, 0, nullptr, 0}},
        {"OpenFileSelector",
         [](TestEffect& x, char*, void* p) { x.OpenFileSelector(static_cast<vst::VstFileSelect*>(p)); },
         {nullptr, 45, 0, 0, select, 0}},
        {"GetInputSpeakerArrangement", [](TestEffect& x, char*, void*) { x.GetInputSpeakerArrangement(); },
         {nullptr, 49, 0, 0, nullptr, 0}},
    };
    for (const Case& c : cases)
    {
        // Clearing first makes the single recorded call belong to this row.
        host.calls.clear();
        c.call(e, text, somewhere);
        // SetParameterAutomated first calls SetParameter, which makes no host call.
        ASSERT_EQ(host.calls.size(), 1u) << c.name;
        const abtest::HostCallRecord& got = host.calls[0];
        EXPECT_EQ(got.effect, record) << c.name;
        EXPECT_EQ(got.opcode, c.expected.opcode) << c.name;
        EXPECT_EQ(got.index, c.expected.index) << c.name;
        EXPECT_EQ(got.value, c.expected.value) << c.name;
        EXPECT_EQ(got.ptr, c.expected.ptr) << c.name;
        EXPECT_EQ(got.opt, c.expected.opt) << c.name;
    }
    host.calls.clear();
    // A null selector is refused before the host is asked, so no call is recorded.
    EXPECT_FALSE(e.OpenFileSelector(nullptr));
    EXPECT_TRUE(host.calls.empty());
    Close(record);
}

TEST(VstEffectBase, HostAnswersAreInterpreted)
{
    RecordingHost host;
    Counters counters;
    vst::AEffect* record = NewEffect(counters);
    TestEffect& e = Object(record);
    vst::VstTimeInfo time{};
    vst::AEffect other{};
    // The answers are keyed by opcode. Numbers such as 7, 5 and 2 are chosen to be neither 0 nor
    // 1, so that a raw answer passed through could be told from an interpreted one.
    host.answers = {{vst::audioMasterVersion, 0},
                    {vst::audioMasterPinConnected, 1},
                    {vst::audioMasterGetTime, reinterpret_cast<intptr_t>(&time)},
                    {vst::audioMasterGetNextPlug, reinterpret_cast<intptr_t>(&other)},
                    {vst::audioMasterGetSampleRate, 96000},
                    {vst::audioMasterGetBlockSize, 0},
                    {vst::audioMasterOfflineGetCurrentPass, 7},
                    {vst::audioMasterCanDo, 5},
                    {vst::audioMasterProcessEvents, 2}};
    EXPECT_EQ(e.GetMasterVersion(), 1); // an answer of 0 counts as 1
    EXPECT_FALSE(e.IsInputConnected(0)); // connected only when the host answers 0
    EXPECT_EQ(e.GetTimeInfo(0), &time); // pointers come back whole
    EXPECT_EQ(e.GetNextPlug(0), &other);
    EXPECT_EQ(e.UpdateSampleRate(), 96000.0);
    EXPECT_EQ(e.GetSampleRate(), 96000.0f);
    // UpdateSampleRate stored the host's rate directly; the SetSampleRate override was not called.
    EXPECT_EQ(counters.setSampleRate, 0);
    EXPECT_EQ(e.UpdateBlockSize(), 1024); // an answer below 1 keeps the size
    // The host said 7, so a nonzero answer is reduced to 1. CanHostDo below turns 5 into 1 as
    // well.
    EXPECT_EQ(e.OfflineGetCurrentPass(), 1);
    char word[] = "sendVstEvents";
    EXPECT_EQ(e.CanHostDo(word), 1);
    vst::VstEvents none{};
    EXPECT_FALSE(e.SendVstEventsToHost(&none)); // only an answer of 1 counts
    host.answers[vst::audioMasterProcessEvents] = 1;
    EXPECT_TRUE(e.SendVstEventsToHost(&none));
    // The second query returns the new number, so the version is asked for again each time and not
    // remembered from the first call.
    host.answers[vst::audioMasterVersion] = 2400;
    EXPECT_EQ(e.GetMasterVersion(), 2400);
    Close(record);
}

TEST(VstEffectBase, WithoutAHostEveryQueryAnswersItsDefault)
{
    Counters counters;
    // With a null callback the queries must notice that there is no host and must not call through
    // the pointer.
    vst::AEffect* record = NewEffect(counters, nullptr);
    TestEffect& e = Object(record);
    char text[8] = "x";
    EXPECT_EQ(e.GetMasterVersion(), 1);
    EXPECT_EQ(e.GetCurrentUniqueId(), 0);
    // This agrees with a host that answers 0, which also counts as connected, so an effect without
    // a host treats its pins as in use.
    EXPECT_TRUE(e.IsInputConnected(0));
    EXPECT_TRUE(e.IsOutputConnected(0));
    EXPECT_EQ(e.GetTimeInfo(0xFFFF), nullptr);
    EXPECT_FALSE(e.IoChanged());
    // With no answer to store, the rate and block size keep their initial values.
    EXPECT_EQ(e.UpdateSampleRate(), 44100.0);
    EXPECT_EQ(e.UpdateBlockSize(), 1024);
    EXPECT_EQ(e.GetPreviousPlug(0), nullptr);
    EXPECT_EQ(e.CanHostDo(text), 0);
    EXPECT_FALSE(e.GetHostVendorString(text));
    EXPECT_EQ(e.GetDirectory(), nullptr);
    vst::VstEvents none{};
    EXPECT_FALSE(e.SendVstEventsToHost(&none));
    // These three return nothing; the check is that they come back without a host to call.
    e.SetParameterAutomated(0, 1.0f);
    e.MasterIdle();
    e.WantEvents(1);
    Close(record);
}

// ---------------------------------------------------------------------------
// Editor.

namespace
{
// Kept apart from the editor, because the editor is deleted together with the effect and destroyed
// is read after that.
struct EditorLog
{
    std::vector<std::string> calls;
    bool destroyed = false;
    vst::VstKeyCode lastKey{};
};

class TestEditor : public VstEditor
{
public:
    // Registers itself with the effect, which then owns it and deletes it on closing. A TestEditor
    // must therefore be created with new and never be deleted by the test.
    TestEditor(VstEffectBase* effect, EditorLog& log) : VstEditor(effect), log(log) { effect->SetEditor(this); }
    ~TestEditor() override { log.destroyed = true; }
    // Hands out the address of a member, so the rectangle is valid only as long as the editor
    // lives.
    int32_t GetRect(vst::ERect** rect) override
    {
        log.calls.push_back("rect");
        *rect = &area;
        return 1;
    }
    // Forwards to the base so that GetSystemWindow() can return the window afterwards.
    int32_t Open(void* window) override
    {
        log.calls.push_back("open");
        VstEditor::Open(window);
        return 1;
    }
    void Close() override { log.calls.push_back("close"); }
    void Update() override { log.calls.push_back("update"); }
    int32_t OnKeyDown(vst::VstKeyCode& key) override
    {
        log.lastKey = key;
        return 1;
    }
    // Adding 1 distinguishes the editor's answer from the argument merely being echoed.
    int32_t SetKnobMode(int32_t mode) override { return mode + 1; }

    EditorLog& log;
    vst::ERect area{0, 0, 300, 400};
};
} // namespace

TEST(VstEffectBase, EditorOpcodesReachTheEditorWhichTheEffectOwns)
{
    Counters counters;
    vst::AEffect* record = NewEffect(counters);
    EditorLog log;
    auto* editor = new TestEditor(&Object(record), log);

    vst::ERect* rect = nullptr;
    EXPECT_EQ(Dispatch(record, vst::effEditGetRect, 0, 0, &rect), 1);
    EXPECT_EQ(rect, &editor->area);
    int window = 0;
    EXPECT_EQ(Dispatch(record, vst::effEditOpen, 0, 0, &window), 1);
    EXPECT_EQ(editor->GetSystemWindow(), &window);
    // Nothing has been posted yet, so this idle call does not update. After PostUpdate() the next
    // idle call runs Update() once and the one after it does nothing, which is why three idle
    // calls leave a single "update" in the log.
    EXPECT_EQ(Dispatch(record, vst::effEditIdle), 0);
    editor->PostUpdate();
    EXPECT_EQ(Dispatch(record, vst::effEditIdle), 0);
    EXPECT_EQ(Dispatch(record, vst::effEditIdle), 0);
    EXPECT_EQ(Dispatch(record, vst::effEditClose), 0);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"rect", "open", "update", "close"}));

    // The character travels in index, the virtual key in value and the modifier in opt. Both of
    // the latter are cut to fit: 0x1234 keeps its low byte 0x34, and 9.9 becomes 9.
    EXPECT_EQ(Dispatch(record, vst::effEditKeyDown, 'q', 0x1234, nullptr, 9.9f), 1);
    EXPECT_EQ(log.lastKey.character, 'q');
    EXPECT_EQ(log.lastKey.virt, 0x34);
    EXPECT_EQ(log.lastKey.modifier, 9);
    EXPECT_EQ(Dispatch(record, vst::effEditKeyUp, 'q', 0, nullptr, 0.0f), -1); // the editor's own default
    EXPECT_EQ(Dispatch(record, vst::effSetEditKnobMode, 0, 2), 3);
    EXPECT_EQ(Object(record).GetEditor(), editor);

    // The editor pointer dangles from here on, so only the log is read.
    Close(record);
    EXPECT_TRUE(log.destroyed);
}

// ---------------------------------------------------------------------------
// Speaker arrangements.

TEST(VstEffectExt, SpeakerArrangementsAreAllocatedForTheirChannelsAndCopied)
{
    Counters counters;
    vst::AEffect* record = NewEffect(counters);
    TestEffect& e = Object(record);

    vst::VstSpeakerArrangement* from = nullptr;
    ASSERT_TRUE(e.AllocateArrangement(&from, 12)); // more speakers than the declared eight
    EXPECT_EQ(from->numChannels, 12);
    from->type = 7;
    // Slots past the declared eight are reached through this helper and not by indexing the
    // declared array, whose bound 12 channels would exceed.
    vst::VstSpeakerProperties* speakers = vst::SpeakerSlots(*from);
    for (int32_t c = 0; c < 12; ++c)
    {
        EXPECT_EQ(speakers[c].type, 0);
        speakers[c].azimuth = 0.1f * c;
        speakers[c].type = c;
        std::snprintf(speakers[c].name, sizeof(speakers[c].name), "spk %d", c);
        // Marks a byte far into the reserved area, so a copy that carried over only the named
        // fields would be noticed.
        speakers[c].future[27] = static_cast<char>(c);
    }
    vst::VstSpeakerArrangement* to = nullptr;
    // Starts with room for 2 speakers, so matching a source of 12 has to allocate anew; copying
    // into the old block would overrun it.
    ASSERT_TRUE(e.AllocateArrangement(&to, 2));
    ASSERT_TRUE(e.MatchArrangement(&to, from)); // frees the old one first
    ASSERT_NE(to, nullptr);
    EXPECT_EQ(to->numChannels, 12);
    EXPECT_EQ(to->type, 7);
    for (int32_t c = 0; c < 12; ++c)
    {
        const vst::VstSpeakerProperties& s = vst::SpeakerSlots(*to)[c];
        // An exact comparison is fine here, as both sides come from the same 0.1f * c computation
        // and the copy must not alter the bits.
        EXPECT_EQ(s.azimuth, 0.1f * c);
        EXPECT_EQ(s.type, c);
        EXPECT_EQ(std::string(s.name), "spk " + std::to_string(c));
        EXPECT_EQ(s.future[27], static_cast<char>(c));
    }
    EXPECT_FALSE(e.MatchArrangement(&to, nullptr));
    EXPECT_FALSE(e.CopySpeaker(nullptr, speakers));
    // A negative count is refused and the pointer ends up null. The deallocation that follows
    // therefore receives a null arrangement and must still report success.
    EXPECT_FALSE(e.AllocateArrangement(&to, -1));
    EXPECT_EQ(to, nullptr);
    EXPECT_TRUE(e.DeallocateArrangement(&to));
    EXPECT_TRUE(e.DeallocateArrangement(&from));
    EXPECT_EQ(from, nullptr);
    Close(record);
}

TEST(VstEffectExt, GetSpeakerArrangementClearsBothPointersPassedInValueAndPtr)
{
    Counters counters;
    vst::AEffect* record = NewEffect(counters);
    int marker = 0;
    // Any address that is not null will do, since the call has to overwrite both pointers and not
    // follow them.
    auto* input = reinterpret_cast<vst::VstSpeakerArrangement*>(&marker);
    auto* output = input;
    // The input's address travels in the pointer-sized value.
    EXPECT_EQ(Dispatch(record, vst::effGetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(&input), &output), 0);
    EXPECT_EQ(input, nullptr);
    EXPECT_EQ(output, nullptr);
    Close(record);
}
