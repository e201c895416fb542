/*
 * Turns the host's parameter, program, pin and chunk calls into calls on the engine's processor,
 * which is looked up anew each time. A parameter index first goes through MapHostParameter, which
 * yields an id and a part, or no processor at all, and then the caller stops with its default.
 * Parameter, pin and product texts are cut by CopyCut to the size of the host's field. The two
 * chunk calls share one stream, which must outlive GetChunk because the host reads from its buffer
 * afterwards. Notifications run the other way, from the engine to the host's display.
 */
#include "plugin/PluginBase.h"

#include "ab/src/ProcessorBase.h"
#include "ab/src/ProcessorProxy.h"
#include "gp/src/Common/GP_MemoryDataStream.h"
#include "gp/src/Common/GP_Stream.h"
#include "plugin/ProductInfo.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace vst = platform::vst;

namespace
{
// The position in this table is the bit number in HostInfo::canDoBits, so reordering the words
// changes what stored bits mean. For example, sendVstTimeInfo is at index 2 and sets the value 4.
// The 32-bit field leaves room for 32 words.
constexpr const char* CAPABILITY_WORDS[] = {
    "sendVstEvents",     "sendVstMidiEvent", "sendVstTimeInfo", "receiveVstEvents",
    "receiveVstMidiEvent", "receiveVstTimeInfo", "reportConnectionChanges", "acceptIOChanges",
    "sizeWindow",        "asyncProcessing",  "offline",         "supplyIdle",
    "supportShell",      "openFileSelector", "editFile",        "closeFileSelector",
};

// Copies at most maxChars characters of source and a terminator.
void CopyCut(char* text, const char* source, size_t maxChars)
{
    // The buffer must hold maxChars + 1 bytes, as the terminator comes on top of the limit:
    // "Reverb" cut to 3 writes "Rev" and a zero, 4 bytes in all.
    const size_t n = std::min(std::strlen(source), maxChars);
    std::memcpy(text, source, n);
    text[n] = '\0';
}

void CopyCut(char* text, const std::string& source, size_t maxChars)
{
    CopyCut(text, source.c_str(), maxChars);
}

// The defaults that the plug-in base puts into a parameter-info request.
ParameterInfo NewParameterRequest(int32_t maxNameLength)
{
    // A processor that fills in only some fields still leaves a usable answer: a range of 0 to 1
    // and a step count of 0, which GetParameterProperties treats as continuous.
    ParameterInfo info;
    info.maxNameLength = maxNameLength;
    info.word = 0;
    info.flag = false;
    info.flagBytes[0] = info.flagBytes[1] = 0;
    info.part = 0;
    info.group = -1;
    info.number = -1;
    info.minimum = 0.0f;
    info.maximum = 1.0f;
    info.defaultValue = 0.5f;
    info.stepCount = 0;
    info.reserved[0] = info.reserved[1] = info.reserved[2] = 0;
    info.reservedWord = -1;
    info.id = 0;
    return info;
}

// The engine's processor (null without one) and where host parameter `index`
// lives in it.
struct MappedParameter
{
    ProcessorBase* processor = nullptr;
    int32_t id = 0;
    int32_t part = 0;
};

// Host parameters are 0 to numParams - 1; another index finds no processor,
// so every operation gives its default for it.
MappedParameter MapHostParameter(const PluginBase& plugin, int32_t index)
{
    MappedParameter mapped;
    // The range test comes before the lookup, so the processor is never asked to map an index that
    // the effect does not announce.
    if (!plugin.HasParameter(index))
        return mapped;
    mapped.processor = plugin.GetEngineProcessor();
    if (mapped.processor != nullptr)
        mapped.processor->MapParameter(index, mapped.id, mapped.part);
    return mapped;
}

// A host value as a parameter value: 0 to 1, not-a-number as 0.
float ParameterValue(float value)
{
    // Written as a negation on purpose: a comparison with not-a-number is false, so it lands here
    // with the negative values, while a plain "value < 0" would let it through. So -0.2 gives 0,
    // 1.7 gives 1 and 0.3 stays as it is.
    if (!(value >= 0.0f))
        return 0.0f;
    return value > 1.0f ? 1.0f : value;
}

// Display texts are cut like the base's value texts.
constexpr size_t DISPLAY_CHARS = VstEffectBase::VALUE_TEXT_CHARS;
} // namespace

// ---------------------------------------------------------------------------
// Host detection.

const char* const* HostInfo::CapabilityWords(int32_t& count) noexcept
{
    count = static_cast<int32_t>(std::size(CAPABILITY_WORDS));
    return CAPABILITY_WORDS;
}

// Product names are compared exactly and in order; the vendor string counts only when no product
// name matches. The version is read before the comparisons because the Cubase case depends on it.
void HostInfo::Detect(VstEffectExt* effect)
{
    if (effect == nullptr)
    {
        hostId = HOST_UNKNOWN;
        productString[0] = '\0';
        vendorVersion = 0;
        return;
    }
    char vendor[256] = {};
    effect->GetHostVendorString(vendor);
    vendor[sizeof(vendor) - 1] = '\0';
    productString[sizeof(productString) - 1] = '\0';
    // Emptied before the call, so that a host which writes nothing leaves an empty name and not
    // the one from an earlier detection.
    productString[0] = '\0';
    effect->GetHostProductString(productString);
    productString[sizeof(productString) - 1] = '\0'; // a host may leave it unterminated
    vendorVersion = effect->GetHostVendorVersion();

    if (std::strcmp(productString, "OVHOST") == 0)
        hostId = HOST_OVHOST;
    else if (std::strcmp(productString, "OV-DXi") == 0)
        hostId = HOST_OV_DXI;
    else if (std::strcmp(productString, "Cubase VST") == 0)
        hostId = vendorVersion <= 3700 ? HOST_CUBASE_OLD : HOST_CUBASE;
    else if (std::strcmp(productString, "Logic") == 0)
        hostId = HOST_LOGIC;
    else if (std::strcmp(productString, "Nuendo") == 0)
        hostId = HOST_NUENDO;
    else if (std::strcmp(vendor, "Audio Ease") == 0)
        hostId = HOST_AUDIO_EASE;
    else
        hostId = HOST_OTHER;

    for (size_t i = 0; i < std::size(CAPABILITY_WORDS); ++i)
    {
        // The host gets a local copy, so whatever it does with the buffer cannot touch the shared
        // table. The longest word has 23 characters, so the 63-character limit cuts none.
        char word[64];
        CopyCut(word, CAPABILITY_WORDS[i], sizeof(word) - 1);
        if (effect->CanHostDo(word) != 0)
            canDoBits |= 1u << i;
    }
}

// ---------------------------------------------------------------------------
// Construction.

PluginBase::PluginBase(vst::AudioMasterCallback hostCallback, int32_t numPrograms, int32_t numParams)
    : VstEffectAdapter(hostCallback, numPrograms < 0 ? GetPluginDescriptor().programCount : numPrograms,
                       numParams < 0 ? GetPluginDescriptor().parameterCount : numParams),
      chunkStream(std::make_unique<GP_MemoryDataStream>())
{
    hostInfo.Detect(this);
}

PluginBase::~PluginBase()
{
    // The local pointer keeps the processor reachable once the host part has let go of it. Both
    // links are cut before the delete, so neither side can follow a pointer to the other during
    // teardown. The chunk stream, being a member, is destroyed after this body.
    if (ProcessorProxy* processor = EngineHost::GetProcessor())
    {
        SetProcessor(nullptr);
        processor->SetHost(nullptr);
        delete processor;
    }
}

ProcessorBase* PluginBase::GetEngineProcessor() const
{
    // Two steps can fail separately: there may be no proxy, or a proxy with no processor behind
    // it. Callers see null in both cases.
    ProcessorProxy* processor = EngineHost::GetProcessor();
    return processor != nullptr ? processor->GetProcessor() : nullptr;
}

// ---------------------------------------------------------------------------
// Parameters.

float PluginBase::GetParameter(int32_t index)
{
    auto [processor, id, part] = MapHostParameter(*this, index);
    if (processor == nullptr)
        return 0.0f;
    return processor->GetParameterValue(id, part);
}

void PluginBase::SetParameter(int32_t index, float value)
{
    auto [processor, id, part] = MapHostParameter(*this, index);
    if (processor == nullptr)
        return;
    // The value is limited before it is passed on, so the processor receives only 0 to 1 from
    // here, whatever the host sent.
    processor->SetParameterValue(id, ParameterValue(value), part, 0);
}

void PluginBase::GetParameterName(int32_t index, char* text)
{
    if (text == nullptr)
        return;
    auto [processor, id, part] = MapHostParameter(*this, index);
    if (processor == nullptr)
        return;
    // The request and the cut use the same limit of 15 characters, so the host's buffer needs 16
    // bytes.
    ParameterInfo info = NewParameterRequest(15);
    processor->GetParameterInfo(id, info);
    CopyCut(text, info.name, 15);
}

void PluginBase::GetParameterLabel(int32_t index, char* label)
{
    if (label == nullptr)
        return;
    auto [processor, id, part] = MapHostParameter(*this, index);
    if (processor == nullptr)
        return;
    // Only the unit is used from this answer, so no name characters are requested. The unit is cut
    // to 7 characters, 8 bytes with the terminator.
    ParameterInfo info = NewParameterRequest(0);
    processor->GetParameterInfo(id, info);
    CopyCut(label, info.unit, 7);
}

void PluginBase::GetParameterDisplay(int32_t index, char* text)
{
    if (text == nullptr)
        return;
    auto [processor, id, part] = MapHostParameter(*this, index);
    if (processor == nullptr)
        return;
    // The processor writes into a roomy scratch buffer first, because the host's buffer is much
    // shorter and its size is not passed in. The forced terminator lets CopyCut measure the text
    // even if the processor filled the whole buffer.
    char display[256] = {};
    processor->GetParameterDisplay(id, part, display, sizeof(display));
    display[sizeof(display) - 1] = '\0';
    CopyCut(text, display, DISPLAY_CHARS);
}

bool PluginBase::GetParameterProperties(int32_t index, vst::VstParameterProperties* properties)
{
    if (properties == nullptr)
        return false;
    auto [processor, id, part] = MapHostParameter(*this, index);
    if (processor == nullptr)
        return false;
    ParameterInfo info = NewParameterRequest(63);
    processor->GetParameterInfo(id, info);
    CopyCut(properties->label, info.name, 63);
    // The processor is asked a second time with the smaller limit, so it can supply a name suited
    // to 7 characters; the cut below only enforces the limit. The step count tested next comes
    // from this second answer.
    info.maxNameLength = 7;
    processor->GetParameterInfo(id, info);
    CopyCut(properties->shortLabel, info.name, 7);
    // Two steps make an on/off switch with the values 0 and 1. A count of 0 or 1 describes no real
    // steps, so it is handled as a continuous value below.
    if (info.stepCount == 2)
    {
        properties->flags = vst::kVstParameterIsSwitch | vst::kVstParameterUsesIntegerMinMax |
                            vst::kVstParameterUsesIntStep;
        properties->minInteger = 0;
        properties->maxInteger = 1;
        properties->stepInteger = 1;
        properties->largeStepInteger = 1;
    }
    else if (info.stepCount < 2)
    {
        properties->flags = vst::kVstParameterUsesFloatStep;
        properties->stepFloat = 0.001f;
        properties->smallStepFloat = 0.0001f;
        properties->largeStepFloat = 0.01f;
    }
    else
    {
        properties->flags = vst::kVstParameterUsesIntStep;
        properties->minInteger = 0;
        properties->maxInteger = info.stepCount;
        properties->stepInteger = 1;
        properties->largeStepInteger = 1;
    }
    return true;
}

bool PluginBase::StringToParameter(int32_t index, char* text)
{
    ProcessorBase* processor = HasParameter(index) ? GetEngineProcessor() : nullptr;
    if (processor == nullptr || text == nullptr)
        return false;
    float value = 0.0f;
    if (!processor->StringToParameter(index, text, value))
        return false;
    // Goes through SetParameter, so a typed value gets the same index mapping and the same 0 to 1
    // limit as one sent by the host. When the text is not understood, the parameter keeps its
    // value.
    SetParameter(index, value);
    return true;
}

void PluginBase::Close()
{
    CloseInstance();
}

// ---------------------------------------------------------------------------
// Programs.

int32_t PluginBase::GetProgram()
{
    ProcessorBase* processor = GetEngineProcessor();
    // The -1 stands where the MIDI calls below pass a channel, and selects the instrument as a
    // whole.
    return processor != nullptr ? processor->GetProgram(-1) : 0;
}

void PluginBase::SetProgram(int32_t program)
{
    if (ProcessorBase* processor = GetEngineProcessor())
        processor->SetProgram(-1, program);
}

void PluginBase::SetProgramName(char* name)
{
    ProcessorBase* processor = GetEngineProcessor();
    if (processor != nullptr && name != nullptr)
        processor->SetProgramName(-1, -1, name);
}

void PluginBase::GetProgramName(char* name)
{
    ProcessorBase* processor = GetEngineProcessor();
    if (processor != nullptr && name != nullptr)
        processor->GetProgramName(-1, -1, vst::kVstMaxProgNameLen - 1, name);
}

bool PluginBase::GetProgramNameIndexed(int32_t, int32_t index, char* text)
{
    ProcessorBase* processor = GetEngineProcessor();
    if (processor == nullptr || text == nullptr)
        return false;
    // The category is ignored and the index goes on unchecked; true means that a processor was
    // asked, not that the index names a program.
    processor->GetProgramName(-1, index, vst::kVstMaxProgNameLen - 1, text);
    return true;
}

bool PluginBase::CopyProgram(int32_t destination)
{
    ProcessorBase* processor = GetEngineProcessor();
    return processor != nullptr && processor->CopyProgram(-1, destination);
}

int32_t PluginBase::GetMidiProgramName(int32_t channel, vst::MidiProgramName* name)
{
    ProcessorBase* processor = GetEngineProcessor();
    if (processor == nullptr || name == nullptr)
        return 0;
    // The record is reset before the index is tested, so an index out of range leaves an empty
    // name and -1 for program and bank. The return value is the program count in either case,
    // which lets a host learn the count with its first call.
    name->name[0] = '\0';
    name->midiProgram = -1;
    name->midiBankMsb = -1;
    name->midiBankLsb = -1;
    name->reserved = 0;
    name->parentCategoryIndex = -1;
    name->flags = 0;
    const PluginDescriptor& descriptor = GetPluginDescriptor();
    const int32_t index = name->thisProgramIndex;
    if (index >= 0 && index < descriptor.programCount)
    {
        processor->GetProgramName(channel, index, static_cast<int32_t>(sizeof(name->name)), name->name);
        name->name[sizeof(name->name) - 1] = '\0';
        // Flat program numbers are split into banks of 128: index 300 becomes program 44 (300 - 2
        // * 128) in bank 2, with the high bank byte left at 0.
        name->midiProgram = static_cast<int8_t>(index % 128);
        name->midiBankMsb = 0;
        name->midiBankLsb = static_cast<int8_t>((index / 128) & 0xFF);
        if (descriptor.midiChannelCount == 1)
            name->flags = vst::kMidiIsOmni;
    }
    return descriptor.programCount;
}

int32_t PluginBase::GetCurrentMidiProgram(int32_t channel, vst::MidiProgramName* name)
{
    ProcessorBase* processor = GetEngineProcessor();
    if (processor == nullptr || name == nullptr)
        return 0;
    // The index must be stored first, because GetMidiProgramName reads it from the record to
    // decide which program to describe.
    name->thisProgramIndex = processor->GetProgram(channel);
    GetMidiProgramName(channel, name);
    return name->thisProgramIndex;
}

bool PluginBase::GetMidiKeyName(int32_t channel, vst::MidiKeyName* key)
{
    ProcessorBase* processor = GetEngineProcessor();
    if (processor == nullptr || key == nullptr)
        return false;
    // The host puts the program and key numbers into the record before the call; only the name
    // field is handed over for writing.
    return processor->GetMidiKeyName(channel, key->thisProgramIndex, key->thisKeyNumber, key->keyName,
                                     sizeof(key->keyName)) != 0;
}

// ---------------------------------------------------------------------------
// Pins, category, names, capabilities.

namespace
{
// Pins exist for the channels the effect announces; other indexes answer
// false and write nothing.
bool FillPin(ProcessorBase* processor, bool output, int32_t index, int32_t pins,
             vst::VstPinProperties* properties)
{
    if (processor == nullptr || properties == nullptr || index < 0 || index >= pins)
        return false;
    PinInfo info;
    info.maxNameLength = 12;
    if (output)
        processor->GetOutputPinInfo(index, info);
    else
        processor->GetInputPinInfo(index, info);
    // Terminated here because CopyCut measures the name with strlen.
    info.name[sizeof(info.name) - 1] = '\0';
    properties->flags = static_cast<int32_t>(info.flags & 7u);
    // The processor may have changed the limit in its answer, so it is brought into the range of
    // the name field before the cast; a negative one would otherwise become a huge size. The
    // label's own size bounds it once more. With the requested 12 left as it is, at most 12
    // characters are copied.
    const size_t limit = static_cast<size_t>(std::clamp(info.maxNameLength, 0, PinInfo::NAME_CAPACITY - 1));
    CopyCut(properties->label, info.name, std::min(limit, sizeof(properties->label) - 1));
    return true;
}
} // namespace

bool PluginBase::GetInputProperties(int32_t index, vst::VstPinProperties* properties)
{
    return FillPin(GetEngineProcessor(), false, index, effect.numInputs, properties);
}

bool PluginBase::GetOutputProperties(int32_t index, vst::VstPinProperties* properties)
{
    return FillPin(GetEngineProcessor(), true, index, effect.numOutputs, properties);
}

int32_t PluginBase::GetPlugCategory()
{
    // The order decides: a synth is reported as one whatever its channel counts, and 6 inputs win
    // over 8 outputs.
    if ((effect.flags & vst::effFlagsIsSynth) != 0)
        return vst::kPlugCategSynth;
    if (effect.numInputs == 6)
        return vst::kPlugCategSurroundFx;
    if (effect.numOutputs == 8)
        return vst::kPlugCategSpacializer;
    return vst::kPlugCategEffect;
}

bool PluginBase::GetEffectName(char* text)
{
    if (text == nullptr)
        return false;
    // The host's buffer needs 32 bytes, 31 characters and the terminator.
    CopyCut(text, GetPluginDescriptor().productName, 31);
    return true;
}

bool PluginBase::GetProductString(char* text)
{
    return GetEffectName(text);
}

bool PluginBase::GetVendorString(char* text)
{
    if (text == nullptr)
        return false;
    CopyCut(text, VENDOR_STRING, 63);
    return true;
}

int32_t PluginBase::GetVendorVersion()
{
    return GetPluginDescriptor().vendorVersion;
}

int32_t PluginBase::CanDo(char* text)
{
    ProcessorBase* processor = GetEngineProcessor();
    if (processor == nullptr || text == nullptr)
        return -1;
    return processor->CanDo(text);
}

// ---------------------------------------------------------------------------
// State chunk.

int32_t PluginBase::GetChunk(void** data, bool isPreset)
{
    ProcessorBase* processor = GetEngineProcessor();
    if (processor == nullptr || data == nullptr)
        return 0;
    *data = nullptr;
    // The new buffer exists before the previous one is freed, so two chunks
    // in a row never share an address.
    auto stream = std::make_unique<GP_MemoryDataStream>();
    // When the buffer cannot be opened, the previous chunk stays in place, and the host sees null
    // and 0.
    if (!stream->OpenOwned(GP_Stream::READ_WRITE, CHUNK_STEP, CHUNK_STEP))
        return 0;
    processor->SaveState(*stream, isPreset);
    // The write position after saving is the chunk's size. It is taken before the stream moves
    // into the member, which frees the previous chunk even when nothing was written.
    const int32_t size = stream->GetMemoryStream().Tell();
    chunkStream = std::move(stream);
    if (size <= 0)
        return 0;
    *data = const_cast<unsigned char*>(chunkStream->GetMemoryStream().GetBuffer());
    return size;
}

int32_t PluginBase::SetChunk(void* data, int32_t byteSize, bool isPreset)
{
    ProcessorBase* processor = GetEngineProcessor();
    if (processor == nullptr)
        return 0;
    // From here on a buffer handed out by GetChunk is no longer valid, as the same stream now
    // reads the host's bytes.
    chunkStream->Close();
    // Null data or a size of 0 or less becomes an empty stream, and the processor still decides
    // whether to take it. The sign is tested before the cast, so -1 cannot turn into a size of
    // 4294967295.
    const uint32_t size = data != nullptr && byteSize > 0 ? static_cast<uint32_t>(byteSize) : 0;
    chunkStream->OpenBuffer(GP_Stream::READ, size > 0 ? data : nullptr, size);
    // A state the processor does not take is refused whole: 0 bytes consumed.
    const bool taken = processor->LoadState(*chunkStream, isPreset);
    // Read before the stream is closed, while the position still tells how far the processor got.
    const int32_t consumed = chunkStream->GetMemoryStream().Tell();
    chunkStream->Close(); // the host's buffer is not kept
    return taken ? std::max(consumed, 0) : 0;
}

// ---------------------------------------------------------------------------
// Notifications.

void PluginBase::NotifyChange1(intptr_t)
{
    // The base's program number is brought in line with the processor before the host is told to
    // refresh, so the host does not read the old one.
    curProgram = GetProgram();
    UpdateDisplay();
}

void PluginBase::NotifyChange2(intptr_t, intptr_t)
{
    UpdateDisplay();
}

void PluginBase::NotifyChange3(intptr_t)
{
    UpdateDisplay();
}

void PluginBase::NotifyChange4(intptr_t index, intptr_t, intptr_t)
{
    // The sign of the index picks the message: 0 and above refreshes the display, while a negative
    // one reports changed inputs and outputs.
    if (index >= 0)
        UpdateDisplay();
    else
        IoChanged();
}
