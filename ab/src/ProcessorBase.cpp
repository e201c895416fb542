/*
 * Answers a host's questions about pins, parts, programs and parameters from the process-wide
 * descriptor, and translates the host's flat parameter index. Open builds the index tables, and
 * MapParameter and UnmapParameter read them, building them first if they are still empty. One
 * table turns a host index into a packed parameter and part; the per-group maps lead back. Text
 * conversions take their range from the virtual GetParameterInfo, so an override of it changes
 * them too.
 */
#include "ab/src/ProcessorBase.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>

namespace
{
// Longest name a parameter-info request may ask for; longer requests are cut.
constexpr int32_t MAX_NAME_REQUEST = 4096;

constexpr const char* YES_WORDS[] = {"sendVstEvents",      "sendVstMidiEvent",    "sendVstTimeInfo",
                                     "receiveVstEvents",   "receiveVstMidiEvent", "receiveVstTimeInfo",
                                     "conformsToWindowRules"};
constexpr const char* NO_WORDS[] = {"offline", "noRealTime"};

// The comparison is exact, so a word in another letter case is not found.
bool IsOneOf(const char* word, const auto& list)
{
    return std::any_of(std::begin(list), std::end(list), [word](const char* w) { return std::strcmp(w, word) == 0; });
}

// snprintf cuts text that is too long and still terminates it; a null pointer or a capacity of
// zero writes nothing.
void FormatInto(char* text, size_t capacity, const char* format, auto... values)
{
    if (text != nullptr && capacity > 0)
        std::snprintf(text, capacity, format, values...);
}
} // namespace

PluginDescriptor& GetPluginDescriptor() noexcept
{
    static PluginDescriptor descriptor;
    return descriptor;
}

// Multi-part mode has to be set before this call for the tables to be built here.
bool ProcessorBase::Open()
{
    BuildParameterMap();
    return true;
}

int32_t ProcessorBase::CanDo(const char* word)
{
    if (word == nullptr)
        return 0;
    if (IsOneOf(word, YES_WORDS))
        return 1;
    if (IsOneOf(word, NO_WORDS))
        return -1;
    return 0;
}

void ProcessorBase::GetInputPinInfo(int32_t, PinInfo& info)
{
    // At most 63 characters are copied into the cleared 64 bytes, so the name stays terminated: a
    // request for 100 becomes 63, a negative one 0.
    const int32_t length = std::clamp(info.maxNameLength, 0, PinInfo::NAME_CAPACITY - 1);
    std::memset(info.name, 0, sizeof(info.name));
    const char* product = GetPluginDescriptor().productName;
    std::memcpy(info.name, product, std::min<size_t>(std::strlen(product), static_cast<size_t>(length)));
    info.flags = PinInfo::FLAG_ACTIVE | PinInfo::FLAG_STEREO;
}

void ProcessorBase::GetOutputPinInfo(int32_t index, PinInfo& info)
{
    // The qualified call skips virtual dispatch, so a subclass that overrides only the input pins
    // leaves this answer unchanged.
    ProcessorBase::GetInputPinInfo(index, info);
}

int32_t ProcessorBase::GetNumParts()
{
    return GetPluginDescriptor().midiChannelCount;
}

void ProcessorBase::GetPartName(int32_t part, char* text, size_t capacity)
{
    FormatInto(text, capacity, "MIDI-Chan. %2d", part);
}

int32_t ProcessorBase::GetNumPrograms()
{
    return GetPluginDescriptor().programCount;
}

int32_t ProcessorBase::GetNumParameters(int32_t part)
{
    return part == 0 ? GetPluginDescriptor().parameterCount : 0;
}

void ProcessorBase::GetParameterInfo(int32_t id, ParameterInfo& info)
{
    if (info.maxNameLength > 0)
    {
        const int32_t n = std::min(info.maxNameLength, MAX_NAME_REQUEST);
        // The extra byte leaves room for a terminator after n characters, even if GetParameterName
        // fills all n.
        auto buffer = std::make_unique<char[]>(static_cast<size_t>(n) + 1); // zeroed
        GetParameterName(id, n, buffer.get());
        buffer[static_cast<size_t>(n)] = '\0';
        info.name = buffer.get();
    }
    info.unit.clear();
    info.flag = true;
    info.part = 0;
    info.group = 0;
    info.number = id;
    info.minimum = 0.0f;
    info.maximum = 1.0f;
    info.defaultValue = 0.5f;
    info.stepCount = 0;
    std::fill(std::begin(info.reserved), std::end(info.reserved), 0);
    info.reservedWord = -1;
    info.id = id;
}

bool ProcessorBase::SetParameterValueEx(int32_t a1, int32_t a2, int32_t a3, float a4, int32_t, int32_t)
{
    SetParameterValue(a3, a4, a2, a1);
    return true;
}

// Shows the stored value as it is, without scaling it to the parameter's minimum and maximum.
void ProcessorBase::GetParameterDisplay(int32_t id, int32_t part, char* text, size_t capacity)
{
    FormatInto(text, capacity, "%1.3f", static_cast<double>(GetParameterValue(id, part)));
}

// With a range of -12 to 12, a normalized 0.75 gives -12 + 0.75 × 24, shown as 6.000. The input is
// not clamped.
void ProcessorBase::GetParameterValueText(int32_t id, float normalized, char* text, size_t capacity)
{
    ParameterInfo info;
    GetParameterInfo(id, info);
    FormatInto(text, capacity, "%1.3f",
               static_cast<double>(info.minimum) +
                   static_cast<double>(normalized) * (static_cast<double>(info.maximum) - info.minimum));
}

bool ProcessorBase::StringToParameter(int32_t id, const char* text, float& out)
{
    if (text == nullptr)
        return false;
    std::istringstream stream(text);
    double x = 0.0;
    // Reads only the leading number and ignores what follows: "50 %" yields 50, which in a range
    // of 0 to 200 becomes 0.25. A number outside the range gives a result outside 0..1.
    if (!(stream >> x))
        return false;
    ParameterInfo info;
    GetParameterInfo(id, info);
    const double range = static_cast<double>(info.maximum) - info.minimum;
    if (range == 0.0)
        return false; // an empty range has no normalised value
    out = static_cast<float>((x - info.minimum) * (1.0 / range));
    return true;
}

int32_t ProcessorBase::PartCount()
{
    // At least 1, because MapParameter divides by this count.
    return std::max(1, GetNumParts());
}

void ProcessorBase::KeyOf(int32_t ordinal, const ParameterInfo& info, int32_t& group, int32_t& number) const
{
    group = info.group;
    number = info.number;
    // A negative group falls back to group 0 with the ordinal as number, which also keeps the
    // index into partMaps from being negative.
    if (group < 0)
    {
        group = 0;
        number = ordinal;
    }
}

// Host indices are handed out in parameter order. With 16 parts, a single parameter 0 followed by
// a per-part parameter 1 takes host index 0, and parameter 1 takes 1 to 16. Group and number
// together must be unique: on a repeated key the map keeps the later host index.
void ProcessorBase::BuildParameterMap()
{
    if (!multiPartParameters)
        return;
    partMaps.clear();
    hostParameterTable.clear();
    const int32_t parts = PartCount();
    int32_t total = 0;
    // Starts at -1 so that parameters counted for the instrument as a whole are included; negative
    // counts add nothing.
    for (int32_t p = -1; p < parts; ++p)
        total += std::max(0, GetNumParameters(p));
    for (int32_t i = 0; i < total; ++i)
    {
        ParameterInfo info;
        GetParameterInfo(i, info);
        int32_t group = 0, number = 0;
        KeyOf(i, info, group, number);
        if (static_cast<size_t>(group) >= partMaps.size())
            partMaps.resize(static_cast<size_t>(group) + 1);
        auto& map = partMaps[static_cast<size_t>(group)];
        if (info.part == -1)
        {
            for (int32_t c = 0; c < parts; ++c)
            {
                map[parts * number + c] = static_cast<int32_t>(hostParameterTable.size());
                // Packs parameter and part into one number: with 16 parts, parameter 1 in part 2
                // is stored as 16 × 1 + 2 = 18.
                hostParameterTable.push_back(parts * i + c);
            }
        }
        else
        {
            map[parts * info.number] = static_cast<int32_t>(hostParameterTable.size());
            hostParameterTable.push_back(parts * i);
        }
    }
}

void ProcessorBase::MapParameter(int32_t hostIndex, int32_t& parameter, int32_t& part)
{
    if (!multiPartParameters)
    {
        parameter = hostIndex;
        part = 0;
        return;
    }
    parameter = 0;
    part = 0;
    if (hostParameterTable.empty())
        BuildParameterMap();
    if (hostParameterTable.empty())
        return;
    if (hostIndex < 0 || static_cast<size_t>(hostIndex) >= hostParameterTable.size())
    {
        parameter = -1; // no parameter has this index
        return;
    }
    const int32_t parts = PartCount();
    // Undoes the packing: 18 / 16 gives parameter 1 and 18 % 16 gives part 2. This holds only
    // while the part count is the one the table was built with.
    parameter = hostParameterTable[static_cast<size_t>(hostIndex)] / parts;
    part = hostParameterTable[static_cast<size_t>(hostIndex)] % parts;
}

int32_t ProcessorBase::UnmapParameter(int32_t parameter, int32_t part)
{
    if (!multiPartParameters)
        return parameter;
    if (hostParameterTable.empty())
        BuildParameterMap();
    if (hostParameterTable.empty())
        return 0;
    ParameterInfo info;
    GetParameterInfo(parameter, info);
    int32_t group = 0, number = 0;
    KeyOf(parameter, info, group, number);
    if (static_cast<size_t>(group) >= partMaps.size())
        return -1;
    const int32_t parts = PartCount();
    // Must form the key just as BuildParameterMap does, or the lookup misses. For a parameter that
    // is not per part, the requested part plays no role.
    const int32_t key = info.part == -1 ? parts * number + part : parts * info.number;
    const auto& map = partMaps[static_cast<size_t>(group)];
    const auto found = map.find(key);
    return found != map.end() ? found->second : -1;
}
