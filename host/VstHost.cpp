/*
 * Loads a VST 2 plug-in, drives it block by block and answers the callbacks it makes. Load checks
 * the settings, opens the library, obtains the effect record and prepares the buffers; Render cuts
 * a timeline into blocks for ProcessBlock, which resumes the plug-in if needed, sends the events
 * and then runs the audio call. Calls back from the plug-in arrive at the static Callback, which
 * finds the host through a thread-local pointer or a locked registry and passes them to Answer.
 * The position, the transport flag and the pending channel change are atomics shared by both
 * directions, while the logs are guarded by a mutex.
 */
#include "host/VstHost.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <string_view>

namespace host
{

namespace vst = platform::vst;

namespace
{

// The host whose plug-in code runs on this thread right now, and whether that
// code is the audio path (effProcessEvents or a process call). Set around
// every call into a plug-in, so the callback finds its host without a lock
// and answers the process level of the calling thread.
thread_local VstHost* tlsHost = nullptr;
// Separate from the host pointer because one thread makes both audio calls and ordinary ones, and
// the plug-in may ask for its process level during either.
thread_local bool tlsInProcess = false;

// Restores the earlier values instead of clearing them, so calls can nest: if a callback leads to
// another call into a plug-in, the outer call gets its own host and process level back when the
// inner one ends. The destructor also runs while an exception unwinds, so a throwing plug-in does
// not leave stale values on the thread.
class PluginCallScope
{
public:
    PluginCallScope(VstHost* host, bool processing) noexcept : savedHost(tlsHost), savedProcessing(tlsInProcess)
    {
        tlsHost = host;
        tlsInProcess = processing;
    }
    ~PluginCallScope()
    {
        tlsHost = savedHost;
        tlsInProcess = savedProcessing;
    }
    PluginCallScope(const PluginCallScope&) = delete;
    PluginCallScope& operator=(const PluginCallScope&) = delete;

private:
    VstHost* savedHost;
    bool savedProcessing;
};

// Live effects and their hosts, for callbacks from a plug-in's own threads.
std::mutex& RegistryLock()
{
    // A local static is built on first use, so the lock and the list exist however early a
    // callback arrives.
    static std::mutex lock;
    return lock;
}

// Touch the list only while holding RegistryLock; this function does not take the lock itself.
std::vector<std::pair<vst::AEffect*, VstHost*>>& Registry()
{
    static std::vector<std::pair<vst::AEffect*, VstHost*>> registry;
    return registry;
}

void Register(vst::AEffect* effect, VstHost* host)
{
    std::lock_guard<std::mutex> guard(RegistryLock());
    Registry().emplace_back(effect, host);
}

void Unregister(vst::AEffect* effect)
{
    std::lock_guard<std::mutex> guard(RegistryLock());
    auto& registry = Registry();
    // Removes every entry for this effect and does nothing if there is none.
    std::erase_if(registry, [effect](const auto& entry) { return entry.first == effect; });
}

// Used when the thread-local pointer gives no matching host, for example on a thread the plug-in
// started itself. A linear search is enough for a handful of live effects.
VstHost* FindRegistered(vst::AEffect* effect)
{
    std::lock_guard<std::mutex> guard(RegistryLock());
    for (const auto& [registered, host] : Registry())
        if (registered == effect)
            return host;
    return nullptr;
}

// A text from the plug-in, read up to its NUL but never past `limit` bytes.
std::string_view BoundedText(const void* ptr, size_t limit)
{
    // The view points into the plug-in's memory, so it must not be kept after the callback
    // returns. Null gives an empty view.
    if (ptr == nullptr)
        return {};
    const char* text = static_cast<const char*>(ptr);
    size_t length = 0;
    while (length < limit && text[length] != '\0')
        ++length;
    return {text, length};
}

// Writes `text` into the plug-in's buffer of `limit` bytes, terminated.
void CopyText(void* ptr, std::string_view text, size_t limit)
{
    if (ptr == nullptr || limit == 0)
        return;
    // One byte is held back for the terminator: with a limit of 4, "abcdef" arrives as "abc".
    size_t length = std::min(text.size(), limit - 1);
    std::memcpy(ptr, text.data(), length);
    static_cast<char*>(ptr)[length] = '\0';
}

// What this host can do, as it answers audioMasterCanDo. Everything else
// (sizeWindow, offline, file selectors, shells, idle supply, time info from
// the plug-in) answers 0.
constexpr const char* HOST_CAPABILITIES[] = {
    "sendVstEvents", "sendVstMidiEvent", "sendVstTimeInfo", "receiveVstEvents", "receiveVstMidiEvent",
    "acceptIOChanges", "startStopProcess",
};

// The comparison is exact and case-sensitive. Null or an unknown word answers 0.
intptr_t HostCanDo(const void* ptr)
{
    std::string_view word = BoundedText(ptr, 256);
    for (const char* capability : HOST_CAPABILITIES)
        if (word == capability)
            return 1;
    return 0;
}

// Answers for a callback whose effect belongs to no live host (a plug-in
// asking before or after its instance exists, or from a thread of an effect
// this host never created).
intptr_t AnswerUnbound(int32_t opcode, void* ptr)
{
    // There are no settings of a particular host to report here, so the names and the version come
    // from a default-constructed HostSettings.
    HostSettings defaults;
    switch (opcode)
    {
    case vst::audioMasterVersion:
        return vst::kVstVersion2400;
    case vst::audioMasterGetVendorString:
        CopyText(ptr, defaults.vendorString, vst::kVstMaxVendorStrLen);
        return ptr != nullptr ? 1 : 0;
    case vst::audioMasterGetProductString:
        CopyText(ptr, defaults.productString, vst::kVstMaxProductStrLen);
        return ptr != nullptr ? 1 : 0;
    case vst::audioMasterGetVendorVersion:
        return defaults.vendorVersion;
    case vst::audioMasterCanDo:
        return HostCanDo(ptr);
    case vst::audioMasterGetLanguage:
        return vst::kVstLangEnglish;
    case vst::audioMasterGetCurrentProcessLevel:
        return vst::kVstProcessLevelUser;
    default:
        return 0;
    }
}

// Shared by Load and Configure, so that both accept the same ranges. It fills `error` on a refusal
// and leaves it alone otherwise.
bool ValidSettings(const HostSettings& settings, HostError& error)
{
    char text[160];
    // Written as a negated range because a comparison with NaN is false: NaN fails the inner test
    // and is refused, where `rate < 1000 || rate > 1536000` would let it through. The tempo test
    // below uses the same form.
    if (!(settings.sampleRate >= 1000.0 && settings.sampleRate <= 1536000.0))
    {
        std::snprintf(text, sizeof text, "sample rate %g Hz is outside 1000 to 1536000", settings.sampleRate);
        error = {HostErrorCode::BAD_SETTINGS, text};
        return false;
    }
    if (settings.blockSize < 1 || settings.blockSize > 65536)
    {
        std::snprintf(text, sizeof text, "block size %d is outside 1 to 65536", settings.blockSize);
        error = {HostErrorCode::BAD_SETTINGS, text};
        return false;
    }
    if (!(settings.tempoBpm > 0.0 && settings.tempoBpm <= 10000.0) || settings.timeSigNumerator < 1 ||
        settings.timeSigDenominator < 1)
    {
        error = {HostErrorCode::BAD_SETTINGS, "tempo must be above 0 and the time signature positive"};
        return false;
    }
    return true;
}

HostErrorCode FromLibraryError(vst::LibraryError error)
{
    switch (error)
    {
    case vst::LibraryError::FILE_MISSING:
        return HostErrorCode::FILE_MISSING;
    case vst::LibraryError::NOT_A_FILE:
        return HostErrorCode::NOT_A_FILE;
    case vst::LibraryError::NOT_LOADABLE:
        return HostErrorCode::NOT_LOADABLE;
    case vst::LibraryError::NO_ENTRY_POINT:
        return HostErrorCode::NO_ENTRY_POINT;
    case vst::LibraryError::NONE:
        // NONE has no failure to translate, so it falls to the general code below.
        break;
    }
    return HostErrorCode::NOT_LOADABLE;
}

// The words QueryInfo puts to the plug-in one by one through CanDo. The array is static, so the
// span handed out for it stays valid.
constexpr const char* PLUGIN_CAPABILITY_WORDS[] = {
    "sendVstEvents", "sendVstMidiEvent", "receiveVstEvents", "receiveVstMidiEvent", "receiveVstTimeInfo",
    "sendVstTimeInfo", "offline", "midiProgramNames", "bypass", "noRealTime", "conformsToWindowRules",
};

} // namespace

std::span<const char* const> PluginCapabilityWords()
{
    return PLUGIN_CAPABILITY_WORDS;
}

// Shows an identifier as text when all four bytes are printable ASCII, highest byte first:
// 0x41424344 becomes 'ABCD' in quotes, while 1 becomes 0x00000001.
std::string FourCharText(int32_t id)
{
    uint32_t bits = static_cast<uint32_t>(id);
    char chars[4];
    bool printable = true;
    for (int i = 0; i < 4; ++i)
    {
        chars[i] = static_cast<char>((bits >> (24 - 8 * i)) & 0xFF);
        // Bytes from 0x80 up fail whether char is signed (negative, so below 0x20) or unsigned
        // (above 0x7E).
        if (chars[i] < 0x20 || chars[i] > 0x7E)
            printable = false;
    }
    if (printable)
    {
        std::string text(1, '\'');
        text.append(chars, 4);
        text.push_back('\'');
        return text;
    }
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", bits);
    return text;
}

// ---------------------------------------------------------------------------
// Loading and closing.

std::unique_ptr<VstHost> VstHost::Load(const std::filesystem::path& path, const HostSettings& settings,
                                       HostError& error)
{
    // Each failure below fills `error` and returns null. Before `effect` is set, leaving just
    // drops the host; after that, the failure paths call Close so the plug-in gets its effClose.
    error = {};
    if (!ValidSettings(settings, error))
        return nullptr;

    std::unique_ptr<VstHost> host(new VstHost());
    host->settings = settings;
    if (!host->library.Open(path))
    {
        error = {FromLibraryError(host->library.Error()), host->library.ErrorText()};
        return nullptr;
    }
    const std::string where = host->library.Path().string();
    const std::string entryName = host->library.EntryName();
    host->directory = host->library.Path().parent_path().string();
    // Room for the full logs is taken before any plug-in code runs, so callbacks that append to
    // them, possibly from the audio path, do not allocate.
    host->automationLog.reserve(LOG_CAPACITY);
    host->pluginMidiLog.reserve(LOG_CAPACITY);

    vst::AEffect* created = nullptr;
    try
    {
        // Plug-ins call back while they are being built, before there is an effect to look up. The
        // scope lets Callback find this host, and Answer copes with `effect` still being null.
        PluginCallScope scope(host.get(), false);
        created = host->library.Entry()(&VstHost::Callback);
    }
    catch (...)
    {
        error = {HostErrorCode::ENTRY_RETURNED_NULL,
                 where + ": the plug-in's entry point " + entryName + " threw instead of returning an effect"};
        return nullptr;
    }
    // Null is how an entry point reports that it could not create an instance.
    if (created == nullptr)
    {
        error = {HostErrorCode::ENTRY_RETURNED_NULL,
                 where + ": the plug-in's entry point " + entryName + " returned no effect"};
        return nullptr;
    }
    if (created->magic != vst::kEffectMagic)
    {
        // Nothing in a record without the magic can be trusted, not even its
        // dispatcher, so the instance is abandoned without a call.
        error = {HostErrorCode::BAD_MAGIC, where + ": the record returned by " + entryName + " has magic " +
                                               FourCharText(created->magic) + ", not 'VstP'"};
        return nullptr;
    }
    if (created->dispatcher == nullptr)
    {
        error = {HostErrorCode::BAD_RECORD, where + ": the effect record has no dispatcher"};
        return nullptr;
    }

    host->effect = created;
    // Registered before effOpen, because the plug-in may start threads there that call back at
    // once and have no thread-local host.
    Register(created, host.get());
    if (created->processReplacing == nullptr && created->process == nullptr)
    {
        error = {HostErrorCode::BAD_RECORD, where + ": the effect record has no process entry"};
        host->Close();
        return nullptr;
    }

    // effOpen goes before the other opcodes. The channel counts are checked after it, as a plug-in
    // may settle them while opening.
    host->Dispatch(vst::effOpen);
    if (!host->ValidateChannelCounts(error))
    {
        error.message = where + ": " + error.message;
        host->Close();
        return nullptr;
    }
    // The rate and block size are announced while the plug-in is still suspended; ProcessBlock
    // resumes it at the first block.
    host->Dispatch(vst::effSetSampleRate, 0, 0, nullptr, static_cast<float>(settings.sampleRate));
    if (settings.announceBlockSize)
        host->Dispatch(vst::effSetBlockSize, 0, settings.blockSize);
    // Checks the counts again, since the two announcements above may have changed them, and
    // allocates the channel buffers.
    if (!host->RefreshChannels())
    {
        error = host->lastError;
        error.message = where + ": " + error.message;
        host->Close();
        return nullptr;
    }
    // Room for 256 events up front keeps ordinary blocks from allocating while they run.
    host->ReserveEvents(256);
    return host;
}

VstHost::~VstHost()
{
    Close();
}

// Can be called repeatedly: after the first call `effect` is null and only the library is closed
// again. The order matters: suspend, then effClose, then unload, because the plug-in's code has to
// stay mapped until its last call has returned.
void VstHost::Close()
{
    if (effect != nullptr)
    {
        if (resumed)
            Suspend();
        vst::AEffect* closing = effect;
        if (closing->dispatcher != nullptr)
        {
            // The effect stays set and registered during effClose, so callbacks made while it
            // shuts down, from this thread or its own, still find this host.
            PluginCallScope scope(this, false);
            try
            {
                closing->dispatcher(closing, vst::effClose, 0, 0, nullptr, 0.0f);
            }
            catch (...)
            {
            }
        }
        // The pointer was saved in `closing` because the registry entry still has to be removed by
        // it after the member is cleared.
        effect = nullptr;
        Unregister(closing);
    }
    library.Close();
}

// Reads the effect record directly, so `effect` must not be null. The counts size the buffers and
// pointer arrays, which makes the bounds here a condition for RefreshChannels.
bool VstHost::ValidateChannelCounts(HostError& error) const
{
    int32_t numInputs = effect->numInputs;
    int32_t numOutputs = effect->numOutputs;
    if (numInputs < 0 || numInputs > MAX_CHANNELS || numOutputs < 0 || numOutputs > MAX_CHANNELS)
    {
        char text[160];
        std::snprintf(text, sizeof text, "the plug-in reports %d inputs and %d outputs; 0 to %d are served",
                      numInputs, numOutputs, MAX_CHANNELS);
        error = {HostErrorCode::BAD_RECORD, text};
        return false;
    }
    return true;
}

// Rebuilds the buffers for the current channel counts and block size. Pointers and spans taken
// from the old buffers are no longer valid afterwards. On bad counts it sets `lastError` and
// leaves the buffers as they were.
bool VstHost::RefreshChannels()
{
    HostError error;
    if (!ValidateChannelCounts(error))
    {
        lastError = error;
        return false;
    }
    size_t frames = static_cast<size_t>(settings.blockSize);
    auto resize = [frames](std::vector<std::vector<float>>& buffers, std::vector<float*>& pointers, size_t count) {
        buffers.resize(count);
        for (auto& buffer : buffers)
            buffer.assign(frames, 0.0f);
        // One more pointer than channels, aimed at a spare buffer, so a plug-in
        // that touches its first channel while announcing none still finds
        // memory there.
        pointers.assign(count + 1, nullptr);
        for (size_t i = 0; i < count; ++i)
            pointers[i] = buffers[i].data();
    };
    resize(inputs, inputPointers, static_cast<size_t>(effect->numInputs));
    resize(outputs, outputPointers, static_cast<size_t>(effect->numOutputs));
    spareInput.assign(frames, 0.0f);
    spareOutput.assign(frames, 0.0f);
    // The last slot, index `count`, is the spare one. With two inputs, slots 0 and 1 are channels
    // and slot 2 is the spare; with none, slot 0 is.
    inputPointers.back() = spareInput.data();
    outputPointers.back() = spareOutput.data();
    // Output now returns empty spans until the next block has been processed.
    lastFrames = 0;
    return true;
}

// Makes room for at least `count` events and never shrinks. It at least doubles, so a slowly
// growing load reallocates rarely: from 256, a request for 300 gives 512. The event records may
// move, which does no harm because ProcessBlock writes all the slots it uses again for each block.
void VstHost::ReserveEvents(size_t count)
{
    if (count <= eventCapacity && eventList != nullptr)
        return;
    size_t capacity = std::max<size_t>({count, 2 * eventCapacity, 16});
    blockMidi.reserve(capacity);
    midiEvents.resize(capacity);
    eventListStorage = std::make_unique<std::byte[]>(vst::VstEventsBytes(capacity));
    // The list has a variable length: the header is constructed at the start of a raw block that
    // VstEventsBytes sized to hold `capacity` slots.
    eventList = new (eventListStorage.get()) vst::VstEvents{};
    eventCapacity = capacity;
}

void VstHost::Fail(HostErrorCode code, std::string message)
{
    lastError = {code, std::move(message)};
}

// ---------------------------------------------------------------------------
// Calls into the plug-in.

intptr_t VstHost::Dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    if (effect == nullptr || effect->dispatcher == nullptr)
        return 0;
    PluginCallScope scope(this, false);
    try
    {
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    }
    catch (...)
    {
        return 0;
    }
}

std::string VstHost::DispatchText(int32_t opcode, int32_t index, intptr_t value)
{
    if (effect == nullptr)
        return {};
    // The buffer starts zeroed, so a plug-in that writes nothing yields an empty string. The last
    // byte is forced to NUL below in case the text filled the buffer without a terminator.
    char buffer[TEXT_BUFFER_BYTES] = {};
    Dispatch(opcode, index, value, buffer, 0.0f);
    buffer[TEXT_BUFFER_BYTES - 1] = '\0';
    std::string text(buffer);
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    return text;
}

int32_t VstHost::CanDo(const std::string& word)
{
    intptr_t answer = Dispatch(vst::effCanDo, 0, 0, const_cast<char*>(word.c_str()));
    // Reduces the answer to its sign: 1 for yes, -1 for an explicit no, 0 for no opinion.
    return answer > 0 ? 1 : (answer < 0 ? -1 : 0);
}

void VstHost::SetParameter(int32_t index, float value)
{
    if (effect == nullptr || effect->setParameter == nullptr)
        return;
    PluginCallScope scope(this, false);
    try
    {
        effect->setParameter(effect, index, value);
    }
    catch (...)
    {
    }
}

float VstHost::GetParameter(int32_t index)
{
    if (effect == nullptr || effect->getParameter == nullptr)
        return 0.0f;
    PluginCallScope scope(this, false);
    try
    {
        return effect->getParameter(effect, index);
    }
    catch (...)
    {
        return 0.0f;
    }
}

void VstHost::SetProgram(int32_t program)
{
    // The begin and end calls bracket the change, so a plug-in can treat it as one operation.
    Dispatch(vst::effBeginSetProgram);
    Dispatch(vst::effSetProgram, 0, program);
    Dispatch(vst::effEndSetProgram);
}

int32_t VstHost::GetProgram()
{
    return static_cast<int32_t>(Dispatch(vst::effGetProgram));
}

std::vector<uint8_t> VstHost::GetChunk(bool programOnly)
{
    void* data = nullptr;
    // The plug-in sets `data` to memory of its own and returns the size, so the bytes are copied
    // out here. A null pointer, a size of zero or less, or one above MAX_CHUNK_BYTES gives an
    // empty result.
    intptr_t size = Dispatch(vst::effGetChunk, programOnly ? 1 : 0, 0, &data);
    if (data == nullptr || size <= 0 || size > MAX_CHUNK_BYTES)
        return {};
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    return std::vector<uint8_t>(bytes, bytes + size);
}

intptr_t VstHost::SetChunk(std::span<const uint8_t> data, bool programOnly)
{
    return Dispatch(vst::effSetChunk, programOnly ? 1 : 0, static_cast<intptr_t>(data.size()),
                    const_cast<uint8_t*>(data.data()));
}

// Returns a default record when no plug-in is loaded. The numeric fields are read from the effect
// record at the moment of the call, so they can go out of date if the plug-in changes them later.
PluginInfo VstHost::QueryInfo()
{
    PluginInfo info;
    if (effect == nullptr)
        return info;
    info.effectName = DispatchText(vst::effGetEffectName);
    info.vendorString = DispatchText(vst::effGetVendorString);
    info.productString = DispatchText(vst::effGetProductString);
    info.programName = DispatchText(vst::effGetProgramName);
    info.vendorVersion = static_cast<int32_t>(Dispatch(vst::effGetVendorVersion));
    info.vstVersion = static_cast<int32_t>(Dispatch(vst::effGetVstVersion));
    info.category = static_cast<int32_t>(Dispatch(vst::effGetPlugCategory));
    info.uniqueID = effect->uniqueID;
    info.version = effect->version;
    info.numInputs = effect->numInputs;
    info.numOutputs = effect->numOutputs;
    info.numParams = effect->numParams;
    info.numPrograms = effect->numPrograms;
    info.flags = effect->flags;
    info.initialDelay = effect->initialDelay;
    for (const char* word : PluginCapabilityWords())
        info.capabilities.emplace_back(word, CanDo(word));
    return info;
}

// ---------------------------------------------------------------------------
// Switching and configuration.

void VstHost::Resume()
{
    if (effect == nullptr || resumed)
        return;
    Dispatch(vst::effMainsChanged, 0, 1);
    Dispatch(vst::effStartProcess);
    resumed = true;
    transportChanged.store(true, std::memory_order_relaxed);
}

void VstHost::Suspend()
{
    if (effect == nullptr || !resumed)
        return;
    Dispatch(vst::effStopProcess);
    Dispatch(vst::effMainsChanged, 0, 0);
    resumed = false;
}

bool VstHost::Configure(double sampleRate, int32_t blockSize)
{
    if (effect == nullptr)
    {
        Fail(HostErrorCode::NOT_LOADED, "no plug-in is loaded");
        return false;
    }
    // The new values are tested on a copy, so refused ones leave the current settings and the
    // running state untouched.
    HostSettings changed = settings;
    changed.sampleRate = sampleRate;
    changed.blockSize = blockSize;
    HostError error;
    if (!ValidSettings(changed, error))
    {
        lastError = error;
        return false;
    }
    // Remembered because Suspend clears it. The rate and block size are changed while the plug-in
    // is suspended, and it is resumed only if it was running before.
    bool wasResumed = resumed;
    Suspend();
    settings = changed;
    Dispatch(vst::effSetSampleRate, 0, 0, nullptr, static_cast<float>(sampleRate));
    if (settings.announceBlockSize)
        Dispatch(vst::effSetBlockSize, 0, blockSize);
    if (!RefreshChannels())
        return false;
    if (wasResumed)
        Resume();
    return true;
}

void VstHost::SetTempo(double bpm, int32_t timeSigNumerator, int32_t timeSigDenominator)
{
    // Values out of range are ignored without an error and the old ones stay. The limits match
    // ValidSettings; AnswerTime divides by the tempo and the denominator.
    if (bpm > 0.0 && bpm <= 10000.0 && timeSigNumerator >= 1 && timeSigDenominator >= 1)
    {
        settings.tempoBpm = bpm;
        settings.timeSigNumerator = timeSigNumerator;
        settings.timeSigDenominator = timeSigDenominator;
        transportChanged.store(true, std::memory_order_relaxed);
    }
}

void VstHost::SetTransportPlaying(bool playing)
{
    // The change is flagged only on a real switch, so setting the same state again does not make
    // the plug-in see a jump.
    if (settings.transportPlaying != playing)
        transportChanged.store(true, std::memory_order_relaxed);
    settings.transportPlaying = playing;
}

void VstHost::SetOffline(bool offline)
{
    // Affects the process level reported during audio calls, not the way blocks are processed.
    settings.offline = offline;
}

void VstHost::SetPosition(int64_t frames)
{
    // Negative positions become 0. The flag tells the plug-in that the next block does not follow
    // on from the last one.
    position.store(std::max<int64_t>(frames, 0), std::memory_order_relaxed);
    transportChanged.store(true, std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------
// Processing.

bool VstHost::ProcessBlock(std::span<const TimedMidi> events, int32_t frames)
{
    if (effect == nullptr)
    {
        Fail(HostErrorCode::NOT_LOADED, "no plug-in is loaded");
        return false;
    }
    // All arguments are checked before anything is changed, so a refused block leaves the position
    // and the buffers alone. The upper limit is the size the channel buffers were allocated with.
    if (frames < 1 || frames > settings.blockSize)
    {
        Fail(HostErrorCode::BAD_ARGUMENT, "a block of " + std::to_string(frames) + " frames is outside 1 to " +
                                              std::to_string(settings.blockSize));
        return false;
    }
    for (const TimedMidi& message : events)
    {
        if (message.frame < 0 || message.frame >= frames)
        {
            Fail(HostErrorCode::BAD_ARGUMENT, "an event at frame " + std::to_string(message.frame) +
                                                  " lies outside a block of " + std::to_string(frames) + " frames");
            return false;
        }
    }
    // A plug-in announces new channel counts through audioMasterIOChanged;
    // one that changes them without saying so is caught here as well.
    bool ioChanged = ioChangePending.exchange(false, std::memory_order_relaxed);
    // The exchange clears the request before it is acted on, so a change announced later, during
    // the block itself, stays pending for the next one.
    if (ioChanged || effect->numInputs != NumInputs() || effect->numOutputs != NumOutputs())
        if (!RefreshChannels())
            return false;
    if (!resumed)
        Resume();

    // Must come before `eventList` and `midiEvents` are used, since growing replaces both.
    ReserveEvents(events.size());
    blockMidi.assign(events.begin(), events.end());
    // Insertion sort: stable, allocation-free, and linear for the sorted
    // lists that Render passes.
    for (size_t i = 1; i < blockMidi.size(); ++i)
    {
        TimedMidi moving = blockMidi[i];
        size_t j = i;
        while (j > 0 && MidiOrderBefore(moving, blockMidi[j - 1]))
        {
            blockMidi[j] = blockMidi[j - 1];
            --j;
        }
        blockMidi[j] = moving;
    }
    vst::VstEvent** slots = vst::EventSlots(*eventList);
    for (size_t i = 0; i < blockMidi.size(); ++i)
    {
        vst::VstMidiEvent& event = midiEvents[i];
        event = {};
        event.type = vst::kVstMidiType;
        // The size leaves out the type and byteSize fields themselves, as the VST event layout
        // defines it.
        event.byteSize = static_cast<int32_t>(sizeof(vst::VstMidiEvent) - 2 * sizeof(int32_t));
        // The frame was checked to lie within the block, so the narrowing loses nothing.
        event.deltaFrames = static_cast<int32_t>(blockMidi[i].frame);
        event.midiData[0] = static_cast<char>(blockMidi[i].status);
        event.midiData[1] = static_cast<char>(blockMidi[i].data1);
        event.midiData[2] = static_cast<char>(blockMidi[i].data2);
        // The slots point into `midiEvents`, which must not be resized between here and the end of
        // the process call.
        slots[i] = reinterpret_cast<vst::VstEvent*>(&event);
    }
    eventList->numEvents = static_cast<int32_t>(blockMidi.size());
    eventList->reserved = 0;

    // Inputs are silent; plug-ins may process in place, so they are cleared
    // again for every block. Outputs are cleared for the accumulating call and
    // so that channels a plug-in leaves alone read as silence.
    size_t count = static_cast<size_t>(frames);
    // The pointer array includes the spare buffer, so that is cleared too.
    for (float* input : inputPointers)
        std::fill_n(input, count, 0.0f);
    for (float* output : outputPointers)
        std::fill_n(output, count, 0.0f);

    // The replacing call is used when the plug-in flags it or when it is the only entry there is.
    // With both entries and no flag, the accumulating one is used. The answer to
    // audioMasterWillReplaceOrAccumulate repeats this rule, so change the two together.
    bool replacing = effect->processReplacing != nullptr &&
                     ((effect->flags & vst::effFlagsCanReplacing) != 0 || effect->process == nullptr);
    vst::AEffectProcessProc process = replacing ? effect->processReplacing : effect->process;
    // Checked anew for each block because the record belongs to the plug-in and may have changed
    // since Load. The dispatcher is called directly below, without the null test in Dispatch.
    if (process == nullptr || effect->dispatcher == nullptr)
    {
        Fail(HostErrorCode::BAD_RECORD, "the effect record lost its process entry");
        return false;
    }
    try
    {
        // One scope covers both calls, so the plug-in gets the audio process level in
        // effProcessEvents as well. The events go first because they apply to the process call
        // that follows.
        PluginCallScope scope(this, true);
        if (!blockMidi.empty())
            effect->dispatcher(effect, vst::effProcessEvents, 0, 0, eventList, 0.0f);
        process(effect, inputPointers.data(), outputPointers.data(), frames);
    }
    catch (...)
    {
        Fail(HostErrorCode::BAD_RECORD, "the plug-in threw while processing");
        return false;
    }

    lastFrames = frames;
    // Advanced after the call, so time requests and events sent during the block refer to its
    // first frame. At position 1024 with 512 frames, the plug-in sees 1024 throughout and the next
    // block starts at 1536. A failed block returns earlier and moves neither the position nor the
    // flag.
    position.fetch_add(frames, std::memory_order_relaxed);
    transportChanged.store(false, std::memory_order_relaxed);
    return true;
}

std::span<const float> VstHost::Output(int32_t channel) const noexcept
{
    // The span covers the frames of the last block, not the whole buffer, and views storage that
    // the next block overwrites. A channel out of range gives an empty span.
    if (channel < 0 || channel >= NumOutputs())
        return {};
    return {outputs[static_cast<size_t>(channel)].data(), static_cast<size_t>(lastFrames)};
}

// Event frames count from the start of the render, not from the transport position, which carries
// on from where it stands. Events at or after `lengthFrames` are never sent.
bool VstHost::Render(std::span<const TimedMidi> events, int64_t lengthFrames, const BlockSink& sink,
                     HostError& error)
{
    error = {};
    if (effect == nullptr)
    {
        error = {HostErrorCode::NOT_LOADED, "no plug-in is loaded"};
        return false;
    }
    if (lengthFrames < 0)
    {
        error = {HostErrorCode::BAD_ARGUMENT, "a render length of " + std::to_string(lengthFrames) + " frames"};
        return false;
    }
    std::vector<TimedMidi> sorted(events.begin(), events.end());
    // Events before the start are moved to frame 0 rather than lost, since ProcessBlock refuses
    // negative frames.
    for (TimedMidi& message : sorted)
        message.frame = std::max<int64_t>(message.frame, 0);
    SortMidi(sorted);

    std::vector<TimedMidi> block;
    block.reserve(sorted.size());
    std::vector<const float*> channels;
    size_t next = 0;
    for (int64_t done = 0; done < lengthFrames;)
    {
        // The last block may be shorter: 1000 frames with a block size of 512 run as 512 and 488.
        // An event at frame 600 then falls into the second block and is sent at 600 - 512 = 88.
        int32_t frames = static_cast<int32_t>(std::min<int64_t>(settings.blockSize, lengthFrames - done));
        block.clear();
        while (next < sorted.size() && sorted[next].frame < done + frames)
        {
            TimedMidi message = sorted[next++];
            message.frame -= done;
            block.push_back(message);
        }
        if (!ProcessBlock(block, frames))
        {
            error = lastError;
            return false;
        }
        // Sized again for each block, because ProcessBlock may have rebuilt the outputs with
        // another channel count. The sink must use or copy the samples before it returns.
        channels.resize(outputs.size());
        for (size_t c = 0; c < outputs.size(); ++c)
            channels[c] = outputs[c].data();
        // An empty sink is allowed: the plug-in still runs and its output is dropped. A sink that
        // returns false ends the render.
        if (sink && !sink(channels, frames))
        {
            error = {HostErrorCode::OUTPUT_FAILED,
                     "the output refused the block at frame " + std::to_string(done)};
            return false;
        }
        done += frames;
    }
    return true;
}

bool VstHost::RenderToBuffers(std::span<const TimedMidi> events, int64_t lengthFrames,
                              std::vector<std::vector<float>>& channels, HostError& error)
{
    channels.clear();
    try
    {
        // The full length is reserved before rendering, so a request too large for memory fails
        // here and not halfway through. A negative length reserves nothing and is reported by
        // Render.
        channels.assign(static_cast<size_t>(NumOutputs()), {});
        for (auto& channel : channels)
            channel.reserve(static_cast<size_t>(std::max<int64_t>(lengthFrames, 0)));
    }
    catch (const std::exception&)
    {
        channels.clear();
        error = {HostErrorCode::BAD_ARGUMENT,
                 "not enough memory to hold " + std::to_string(lengthFrames) + " frames; render shorter stretches"};
        return false;
    }
    size_t written = 0;
    auto append = [&](std::span<const float* const> block, int32_t frames) {
        // A plug-in that changes its outputs mid-render gets its new channels
        // padded with silence up to the current length.
        if (block.size() != channels.size())
            channels.resize(block.size(), std::vector<float>(written, 0.0f));
        for (size_t c = 0; c < block.size(); ++c)
            channels[c].insert(channels[c].end(), block[c], block[c] + frames);
        // Counts the frames stored so far, the amount of silence a channel that appears later
        // starts with. It is raised after the copy, so padding made for this block covers the
        // earlier ones alone.
        written += static_cast<size_t>(frames);
        return true;
    };
    return Render(events, lengthFrames, append, error);
}

// ---------------------------------------------------------------------------
// The host callback.

intptr_t VstHost::Callback(vst::AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                           float opt)
{
    // The thread's current host is taken first, without a lock. While its effect is still null,
    // during creation, it is accepted for any effect pointer. If it has a different effect, the
    // registry decides, so that a callback for one plug-in made inside a call to another reaches
    // the right host.
    VstHost* host = tlsHost;
    if (host != nullptr && effect != nullptr && host->effect != nullptr && host->effect != effect)
        host = nullptr;
    if (host == nullptr && effect != nullptr)
        host = FindRegistered(effect);
    if (host == nullptr)
        return AnswerUnbound(opcode, ptr);
    return host->Answer(opcode, index, value, ptr, opt);
}

intptr_t VstHost::Answer(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    switch (opcode)
    {
    case vst::audioMasterAutomate:
    {
        // The counter goes up even when the log is full, so the total stays right while the
        // missing records show in `droppedRecords`. The new value is only recorded, not sent back
        // to the plug-in.
        counts.automate.fetch_add(1);
        std::lock_guard<std::mutex> guard(logLock);
        if (automationLog.size() < static_cast<size_t>(LOG_CAPACITY))
            automationLog.push_back({index, opt});
        else
            counts.droppedRecords.fetch_add(1);
        return 0;
    }
    case vst::audioMasterVersion:
        return vst::kVstVersion2400;
    case vst::audioMasterCurrentId:
        // During creation the effect is not known yet, so the answer is 0.
        return effect != nullptr ? effect->uniqueID : 0;
    case vst::audioMasterIdle:
        counts.idle.fetch_add(1);
        return 0;
    case vst::audioMasterPinConnected:
    {
        // 0 means connected: every pin the effect announces is connected.
        if (effect == nullptr || index < 0)
            return 1;
        // A value of 0 asks about an input pin, any other about an output pin. With two outputs,
        // indices 0 and 1 are connected and 2 is not.
        int32_t pins = value == 0 ? effect->numInputs : effect->numOutputs;
        return index < pins ? 0 : 1;
    }
    case vst::audioMasterWantMidi:
        counts.wantMidi.fetch_add(1);
        return 1;
    case vst::audioMasterGetTime:
        // For this opcode `value` carries the mask of time fields the plug-in wants.
        return AnswerTime(static_cast<int32_t>(value));
    case vst::audioMasterProcessEvents:
        return TakePluginEvents(static_cast<const vst::VstEvents*>(ptr));
    case vst::audioMasterTempoAt:
        // The protocol wants the tempo in units of 1/10000 beat per minute: 120 is answered as
        // 1200000.
        return static_cast<intptr_t>(std::llround(settings.tempoBpm * 10000.0));
    case vst::audioMasterGetParameterQuantization:
        return 1; // full float precision
    case vst::audioMasterIOChanged:
    {
        counts.ioChanged.fetch_add(1);
        if (effect == nullptr)
            return 0;
        int32_t numInputs = effect->numInputs;
        int32_t numOutputs = effect->numOutputs;
        if (numInputs < 0 || numInputs > MAX_CHANNELS || numOutputs < 0 || numOutputs > MAX_CHANNELS)
            return 0;
        // Only noted here: the callback may come from inside a process call that is using the
        // current buffers, so ProcessBlock rebuilds them at its next start. Counts out of range
        // are refused and leave no request pending.
        ioChangePending.store(true, std::memory_order_relaxed);
        return 1;
    }
    case vst::audioMasterSizeWindow:
        // No editor window is shown, so there is nothing to resize.
        counts.sizeWindow.fetch_add(1);
        return 0;
    case vst::audioMasterGetSampleRate:
        return static_cast<intptr_t>(std::llround(settings.sampleRate));
    case vst::audioMasterGetBlockSize:
        return settings.blockSize;
    case vst::audioMasterWillReplaceOrAccumulate:
        if (effect == nullptr)
            return vst::kVstHostWillUnknown;
        return effect->processReplacing != nullptr &&
                       ((effect->flags & vst::effFlagsCanReplacing) != 0 || effect->process == nullptr)
                   ? vst::kVstHostWillReplace
                   : vst::kVstHostWillAccumulate;
    case vst::audioMasterGetCurrentProcessLevel:
        // The audio levels apply only to the thread that is inside this host's process call. Other
        // threads of the plug-in get the user level even while a block is running.
        if (tlsHost == this && tlsInProcess)
            return settings.offline ? vst::kVstProcessLevelOffline : vst::kVstProcessLevelRealtime;
        return vst::kVstProcessLevelUser;
    case vst::audioMasterGetAutomationState:
        return vst::kVstAutomationOff;
    case vst::audioMasterGetVendorString:
        CopyText(ptr, settings.vendorString, vst::kVstMaxVendorStrLen);
        return ptr != nullptr ? 1 : 0;
    case vst::audioMasterGetProductString:
        CopyText(ptr, settings.productString, vst::kVstMaxProductStrLen);
        return ptr != nullptr ? 1 : 0;
    case vst::audioMasterGetVendorVersion:
        return settings.vendorVersion;
    case vst::audioMasterCanDo:
        return HostCanDo(ptr);
    case vst::audioMasterGetLanguage:
        return vst::kVstLangEnglish;
    case vst::audioMasterGetDirectory:
        // The pointer refers to the host's own string, which Load sets before it calls the entry
        // point, so it can already be asked for during creation.
        return reinterpret_cast<intptr_t>(directory.c_str());
    case vst::audioMasterUpdateDisplay:
        counts.updateDisplay.fetch_add(1);
        return 1;
    case vst::audioMasterBeginEdit:
        counts.beginEdit.fetch_add(1);
        return 1;
    case vst::audioMasterEndEdit:
        counts.endEdit.fetch_add(1);
        return 1;
    default:
        // Offline interface, windows, file selectors, speaker arrangements,
        // neighbouring plug-ins, latencies: not offered.
        return 0;
    }
}

// Sample position and rate are always filled in. The optional fields are computed only when
// requested, and the flags tell the plug-in which of them hold values.
intptr_t VstHost::AnswerTime(int32_t request)
{
    // The record is rewritten by every request and stays valid until the
    // next one, as plug-ins expect of the pointer they receive.
    vst::VstTimeInfo& time = timeInfo;
    time = {};
    const double rate = settings.sampleRate;
    const double tempo = settings.tempoBpm;
    const int64_t frames = position.load(std::memory_order_relaxed);
    time.samplePos = static_cast<double>(frames);
    time.sampleRate = rate;
    int32_t flags = 0;
    if (settings.transportPlaying)
        flags |= vst::kVstTransportPlaying;
    if (transportChanged.load(std::memory_order_relaxed))
        flags |= vst::kVstTransportChanged;

    const double seconds = static_cast<double>(frames) / rate;
    // Quarter notes since the start, at the present tempo: frame 24000 at 48000 Hz is 0.5 s, and
    // at 120 beats per minute that is 1.0. Earlier tempo changes are not taken into account.
    const double ppq = seconds * tempo / 60.0;
    if (request & vst::kVstNanosValid)
    {
        auto now = std::chrono::steady_clock::now().time_since_epoch();
        time.nanoSeconds = static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
        flags |= vst::kVstNanosValid;
    }
    if (request & vst::kVstPpqPosValid)
    {
        time.ppqPos = ppq;
        flags |= vst::kVstPpqPosValid;
    }
    if (request & vst::kVstTempoValid)
    {
        time.tempo = tempo;
        flags |= vst::kVstTempoValid;
    }
    if (request & vst::kVstBarsValid)
    {
        // A bar lasts numerator quarter notes scaled by 4 / denominator. The
        // small bias keeps a position that lands on a bar line by rounding
        // from falling into the previous bar.
        const double quartersPerBar = settings.timeSigNumerator * 4.0 / settings.timeSigDenominator;
        // In 6/8 a bar is 6 * 4 / 8 = 3 quarters, so position 7.5 gives floor(2.5) * 3 = 6.
        time.barStartPos = std::floor(ppq / quartersPerBar + 1e-9) * quartersPerBar;
        flags |= vst::kVstBarsValid;
    }
    if (request & vst::kVstTimeSigValid)
    {
        time.timeSigNumerator = settings.timeSigNumerator;
        time.timeSigDenominator = settings.timeSigDenominator;
        flags |= vst::kVstTimeSigValid;
    }
    if (request & vst::kVstSmpteValid)
    {
        // Offset from the song start in 1/80 frames at 24 frames per second.
        const double subframes = seconds * 24.0 * 80.0;
        // One second is 1920 units. The minimum keeps very late positions within the 32-bit field
        // instead of overflowing the cast.
        time.smpteOffset = static_cast<int32_t>(
            std::min<double>(std::llround(subframes), std::numeric_limits<int32_t>::max()));
        time.smpteFrameRate = vst::kVstSmpte24fps;
        flags |= vst::kVstSmpteValid;
    }
    if (request & vst::kVstClockValid)
    {
        // Frames from the block start to the nearest MIDI clock (24 per
        // quarter note); negative when the nearest one has just passed.
        const double clocks = ppq * 24.0;
        const double framesPerClock = rate * 60.0 / (tempo * 24.0);
        // At 48000 Hz and 120 beats per minute a clock is 1000 frames. Position 10700 is clock
        // 10.7, so the nearest is 11 and the answer is 300; position 10300 is clock 10.3 and gives
        // -300.
        time.samplesToNextClock = static_cast<int32_t>(std::llround((std::round(clocks) - clocks) * framesPerClock));
        flags |= vst::kVstClockValid;
    }
    // The transport has no loop, so cycle positions are never valid.
    time.flags = flags;
    // The pointer refers to a member of the host, so the plug-in need not free it.
    return reinterpret_cast<intptr_t>(&time);
}

intptr_t VstHost::TakePluginEvents(const vst::VstEvents* list)
{
    if (list == nullptr)
        return 0;
    int32_t count = list->numEvents;
    // The count comes from the plug-in and bounds the loop over its slots, so an implausible one
    // rejects the whole list.
    if (count < 0 || count > MAX_EVENTS_FROM_PLUGIN)
        return 0;
    counts.midiOutLists.fetch_add(1);
    // Still the first frame of the block while it is being processed, so an event with delta 10 in
    // a block starting at 1024 is logged at frame 1034.
    const int64_t blockStart = position.load(std::memory_order_relaxed);
    vst::VstEvent* const* slots = vst::EventSlots(*list);
    std::lock_guard<std::mutex> guard(logLock);
    for (int32_t i = 0; i < count; ++i)
    {
        const vst::VstEvent* event = slots[i];
        if (event == nullptr || event->type != vst::kVstMidiType)
            continue;
        if (pluginMidiLog.size() >= static_cast<size_t>(LOG_CAPACITY))
        {
            counts.droppedRecords.fetch_add(1);
            // Carries on instead of stopping, so that each further MIDI event is counted as
            // dropped. The list is still answered with 1.
            continue;
        }
        const auto* midi = reinterpret_cast<const vst::VstMidiEvent*>(event);
        PluginMidiRecord record;
        record.deltaFrames = midi->deltaFrames;
        record.frame = blockStart + midi->deltaFrames;
        for (int b = 0; b < 4; ++b)
            record.bytes[b] = static_cast<uint8_t>(midi->midiData[b]);
        pluginMidiLog.push_back(record);
    }
    return 1;
}

// ---------------------------------------------------------------------------
// Observations.

CallbackCounts VstHost::Counts() const noexcept
{
    CallbackCounts snapshot;
    snapshot.wantMidi = counts.wantMidi.load();
    snapshot.automate = counts.automate.load();
    snapshot.midiOutLists = counts.midiOutLists.load();
    snapshot.updateDisplay = counts.updateDisplay.load();
    snapshot.ioChanged = counts.ioChanged.load();
    snapshot.sizeWindow = counts.sizeWindow.load();
    snapshot.beginEdit = counts.beginEdit.load();
    snapshot.endEdit = counts.endEdit.load();
    snapshot.idle = counts.idle.load();
    snapshot.droppedRecords = counts.droppedRecords.load();
    return snapshot;
}

std::vector<AutomationRecord> VstHost::AutomationLog() const
{
    // The copy is made under the lock, so the caller can go through it while the plug-in keeps
    // adding records.
    std::lock_guard<std::mutex> guard(logLock);
    return automationLog;
}

std::vector<PluginMidiRecord> VstHost::PluginMidiLog() const
{
    std::lock_guard<std::mutex> guard(logLock);
    return pluginMidiLog;
}

// Clearing keeps the memory reserved in Load, so later records still need no allocation. The
// counters, including the one for dropped records, are not reset.
void VstHost::ClearLogs()
{
    std::lock_guard<std::mutex> guard(logLock);
    automationLog.clear();
    pluginMidiLog.clear();
}

} // namespace host
