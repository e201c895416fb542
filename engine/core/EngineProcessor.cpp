#include "engine/core/EngineProcessor.h"

#include "gp/src/Common/GP_DataStream.h"
#include "gp/src/Common/GP_MemoryStream.h"
#include "gp/src/Common/GP_Stream.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
constexpr const char* YES_WORDS[] = {"sendVstEvents",      "sendVstMidiEvent", "receiveVstEvents",
                                     "receiveVstMidiEvent", "receiveVstTimeInfo", "offline",
                                     "conformsToWindowRules"};
constexpr const char* NO_WORDS[] = {"sendVstTimeInfo", "midiProgramNames"};

bool Listed(const char* word, const auto& list)
{
    return std::any_of(std::begin(list), std::end(list), [word](const char* w) { return std::strcmp(w, word) == 0; });
}

bool IsHostParameter(int32_t id) noexcept
{
    return id >= 0 && id < EngineProcessor::HOST_PARAMETERS;
}

// Copies at most capacity - 1 characters and the terminator.
void CopyCut(char* text, size_t capacity, const char* source)
{
    if (text == nullptr || capacity == 0)
        return;
    const size_t n = std::min(std::strlen(source), capacity - 1);
    std::memcpy(text, source, n);
    text[n] = '\0';
}

// The host parameters' values behind the memory patch, little-endian:
//    n × 4   the values of ids 0 to n - 1, float32, each 0 to 1
//    4       n, at most HOST_PARAMETERS
//    4       the tag "QvHp"
// Found from the state's end, so the patch before it stays a memory patch
// as the engine saves it.
constexpr uint8_t PARAMETER_TAG[] = {'Q', 'v', 'H', 'p'};
constexpr size_t PARAMETER_TRAILER_FIXED = 8;
constexpr size_t PARAMETER_TRAILER_BYTES = PARAMETER_TRAILER_FIXED + 4 * size_t(EngineProcessor::HOST_PARAMETERS);

void PutWord(uint8_t* out, uint32_t word)
{
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<uint8_t>(word >> (8 * i));
}

uint32_t WordAt(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Where a state's memory patch ends and which parameter values follow it.
// A state without the tag is a memory patch alone and carries no values;
// one with the tag whose count or values are out of range is no state.
struct StateParts
{
    size_t patchSize = 0;
    const uint8_t* values = nullptr; // count float32 words, or null
    uint32_t count = 0;
};

bool SplitState(const uint8_t* data, size_t size, StateParts& parts)
{
    parts = StateParts{};
    parts.patchSize = size;
    if (size < PARAMETER_TRAILER_FIXED ||
        std::memcmp(data + size - sizeof(PARAMETER_TAG), PARAMETER_TAG, sizeof(PARAMETER_TAG)) != 0)
        return true;
    const uint32_t count = WordAt(data + size - PARAMETER_TRAILER_FIXED);
    if (count > static_cast<uint32_t>(EngineProcessor::HOST_PARAMETERS) ||
        size <= PARAMETER_TRAILER_FIXED + 4 * size_t(count))
        return false;
    parts.patchSize = size - PARAMETER_TRAILER_FIXED - 4 * size_t(count);
    parts.values = data + parts.patchSize;
    parts.count = count;
    for (uint32_t id = 0; id < count; ++id)
    {
        const float value = std::bit_cast<float>(WordAt(parts.values + 4 * size_t(id)));
        if (!(value >= 0.0f && value <= 1.0f))
            return false;
    }
    return true;
}

// Puts the loops back when the save ends, however it ends.
class LoopRestore
{
public:
    explicit LoopRestore(EngineProcessor& processor) : processor(processor) {}
    ~LoopRestore() { processor.RestoreLoopsAfterSave(); }
    LoopRestore(const LoopRestore&) = delete;
    LoopRestore& operator=(const LoopRestore&) = delete;

private:
    EngineProcessor& processor;
};
} // namespace

int32_t EngineProcessor::CanDo(const char* word)
{
    if (word == nullptr)
        return 0;
    if (Listed(word, YES_WORDS))
        return 1;
    if (Listed(word, NO_WORDS))
        return -1;
    return 0;
}

void EngineProcessor::GetOutputPinInfo(int32_t index, PinInfo& info)
{
    info.flags = PinInfo::FLAG_ACTIVE;
    int32_t total = 0;
    int32_t found = -1;
    for (int32_t r = 0; r < OUTPUT_RECORDS; ++r)
    {
        const int32_t channels = GetOutputRecordChannels(r);
        if (channels <= 0)
            break;
        total += channels;
        if (total > index)
        {
            found = r;
            break;
        }
    }
    if (index >= 0 && found >= 0)
    {
        std::snprintf(info.name, sizeof(info.name), "Zm. %s", GetOutputRecordName(found));
        if (GetOutputRecordChannels(found) == 2)
            info.flags |= PinInfo::FLAG_STEREO;
    }
    else
    {
        std::snprintf(info.name, sizeof(info.name), "Zm. %02d", index + 1);
    }
}

void EngineProcessor::GetProgramName(int32_t, int32_t, int32_t maxLength, char* text)
{
    if (maxLength > 0)
        CopyCut(text, static_cast<size_t>(maxLength), "[not available]");
}

void EngineProcessor::GetParameterDisplay(int32_t id, int32_t, char* text, size_t capacity)
{
    if (text == nullptr || capacity == 0)
        return;
    HostParameterBinding binding;
    if (!IsHostParameter(id) || !FindHostParameter(id, binding))
    {
        CopyCut(text, capacity, "n/a");
        return;
    }
    char value[256] = {};
    GetBoundParameterText(binding, value, sizeof(value));
    value[sizeof(value) - 1] = '\0';
    std::snprintf(text, capacity, "%s %s", value, binding.unit);
}

float EngineProcessor::GetParameterValue(int32_t id, int32_t)
{
    if (!IsHostParameter(id))
        return 0.0f;
    HostParameterBinding binding;
    if (FindHostParameter(id, binding))
        return binding.value;
    return parameterValues[static_cast<size_t>(id)].load(std::memory_order_relaxed);
}

void EngineProcessor::SetParameterValue(int32_t id, float value, int32_t, int32_t)
{
    if (!IsHostParameter(id))
        return;
    changedParameters[static_cast<size_t>(id) / 32].fetch_or(1u << (id % 32), std::memory_order_relaxed);
    parameterValues[static_cast<size_t>(id)].store(value, std::memory_order_relaxed);
    ApplyHostParameter(id, value);
}

bool EngineProcessor::IsHostParameterChanged(int32_t id) const noexcept
{
    return IsHostParameter(id) &&
           (changedParameters[static_cast<size_t>(id) / 32].load(std::memory_order_relaxed) & (1u << (id % 32))) != 0;
}

void EngineProcessor::ClearHostParameterChanges() noexcept
{
    for (auto& word : changedParameters)
        word.store(0, std::memory_order_relaxed);
}

void EngineProcessor::GetParameterName(int32_t id, int32_t maxLength, char* text)
{
    if (text == nullptr || maxLength <= 0)
        return;
    char full[160];
    char brief[128];
    HostParameterBinding binding;
    if (IsHostParameter(id) && FindHostParameter(id, binding))
    {
        std::snprintf(full, sizeof(full), "#%03d (%s)", id, binding.label);
        std::snprintf(brief, sizeof(brief), "%s", binding.label);
    }
    else
    {
        std::snprintf(full, sizeof(full), "#%03d (unknown)", id);
        std::snprintf(brief, sizeof(brief), "#%03d", id);
    }
    // The full text when it fits, else the short form.
    const bool fits = std::strlen(full) < static_cast<size_t>(maxLength);
    CopyCut(text, static_cast<size_t>(maxLength), fits ? full : brief);
}

int32_t EngineProcessor::SaveScaled(const uint8_t*& data)
{
    data = nullptr;
    ScaleLoopsForSave();
    LoopRestore restore(*this);
    return SavePatchToMemory(-1, data);
}

int32_t EngineProcessor::GetStateSize()
{
    if (IsLoading())
        return 0;
    const uint8_t* data = nullptr;
    const int32_t size = SaveScaled(data);
    return size > 0 && data != nullptr ? size + static_cast<int32_t>(PARAMETER_TRAILER_BYTES) : 0;
}

bool EngineProcessor::SaveState(GP_DataStream& stream, bool)
{
    if (IsLoading())
        return false;
    const uint8_t* data = nullptr;
    const int32_t size = SaveScaled(data);
    if (size <= 0 || data == nullptr)
        return false;
    if (stream.WriteBytes(data, static_cast<uint32_t>(size)) != static_cast<uint32_t>(size))
        return false;
    std::array<uint8_t, PARAMETER_TRAILER_BYTES> trailer{};
    for (int32_t id = 0; id < HOST_PARAMETERS; ++id)
        PutWord(trailer.data() + 4 * size_t(id), std::bit_cast<uint32_t>(GetParameterValue(id, 0)));
    PutWord(trailer.data() + 4 * size_t(HOST_PARAMETERS), static_cast<uint32_t>(HOST_PARAMETERS));
    std::memcpy(trailer.data() + trailer.size() - sizeof(PARAMETER_TAG), PARAMETER_TAG, sizeof(PARAMETER_TAG));
    return stream.WriteBytes(trailer.data(), static_cast<uint32_t>(trailer.size())) == trailer.size();
}

bool EngineProcessor::LoadState(GP_DataStream& stream, bool)
{
    std::vector<uint8_t> copy;
    GP_Stream* source = stream.GetStream();
    if (auto* memory = dynamic_cast<GP_MemoryStream*>(source);
        memory != nullptr && memory->IsOpen() && memory->GetBuffer() != nullptr)
    {
        copy.assign(memory->GetBuffer(), memory->GetBuffer() + memory->GetSize());
        memory->Seek(0, GP_Stream::FROM_END);
    }
    else if (source != nullptr && source->IsOpen())
    {
        source->Seek(0, GP_Stream::FROM_START);
        uint8_t block[4096];
        for (uint32_t n; (n = source->Read(block, sizeof(block))) > 0;)
            copy.insert(copy.end(), block, block + n);
    }
    StateParts parts;
    bool loaded = false;
    if (SplitState(copy.data(), copy.size(), parts))
        loaded = LoadPatchFromMemory(copy.data(), parts.patchSize);
    // The values go to the multi just loaded, so its automation follows them.
    if (loaded)
        for (uint32_t id = 0; id < parts.count; ++id)
            SetParameterValue(static_cast<int32_t>(id), std::bit_cast<float>(WordAt(parts.values + 4 * size_t(id))),
                              0, 0);
    RequestRefresh();
    return loaded;
}
