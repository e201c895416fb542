// The "Parameters" lists of zones, groups, programs and containers: the
// keys each object reads and writes, with their value forms.

#include "engine/model/Container.h"

#include "engine/content/PatchNumbers.h"
#include "engine/model/Group.h"
#include "engine/model/ParameterList.h"
#include "engine/model/Program.h"
#include "engine/model/Zone.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace
{
// Limits the value while it is still 32 bits wide, because a plain cast would wrap: 40000 would
// become -25536 instead of stopping at the upper limit. Both limits must themselves fit in 16
// bits.
int16_t ToInt16(int32_t value, int32_t low, int32_t high) noexcept
{
    return static_cast<int16_t>(std::clamp(value, low, high));
}

// A quality word or number, limited to 0..2.
int32_t ParseQuality(const char* value) noexcept
{
    // The word is tried first; a negative answer means the text is no known word, and it is then
    // read as a number and clamped.
    int32_t word = GetInterpQualityByWord(value);
    return word >= 0 ? word : ClampInterpQuality(ParseParameterInt(value));
}

// A routing table as text: one token per row, each up to sixteen hexadecimal
// digits, the level of source channel j being digit j ("4" routes source 0
// of that row at unity).
std::string FormatRouting(const GroupOutRouting& table)
{
    std::string text;
    for (int32_t r = 0; r < table.RowCount(); ++r)
    {
        if (r > 0)
            text += ' ';
        // Trailing zero levels are dropped, but the search stops at source 0, so a row without
        // routes is still written as "0". That token keeps the later rows in their places when
        // ParseRouting counts them. A row with level 5 on source 2 alone becomes "005".
        int32_t last = GroupOutRouting::SOURCES - 1;
        while (last > 0 && table.Get(last, r) == 0)
            --last;
        // Each level serves as an index into the sixteen digits, so it must lie in 0..15; level 12
        // gives "c".
        for (int32_t j = 0; j <= last; ++j)
            text += "0123456789abcdef"[table.Get(j, r)];
    }
    return text;
}

// Reverses FormatRouting: tokens fill the rows in order and the characters of a token fill the
// sources in order. Tokens beyond the last row are ignored.
void ParseRouting(GroupOutRouting& table, const char* text)
{
    // The text may hold fewer rows or digits than the table, so the old levels have to go first;
    // otherwise they would survive wherever the text is silent.
    table.Clear();
    int32_t row = 0;
    const char* p = text;
    while (*p != '\0' && row < table.RowCount())
    {
        // A run of spaces counts as one separator, so an empty row cannot be expressed by doubling
        // the space; it needs its "0".
        while (*p == ' ')
            ++p;
        // Spaces at the end of the text lead here, and they must not count as a further row.
        if (*p == '\0')
            break;
        int32_t source = 0;
        for (; *p != '\0' && *p != ' '; ++p, ++source)
        {
            char c = *p;
            // A character that is no hexadecimal digit counts as level 0 but still uses up its
            // source position, so "1x3" sets sources 0, 1 and 2 to 1, 0 and 3.
            int32_t level = c >= '0' && c <= '9' ? c - '0'
                            : c >= 'a' && c <= 'f' ? c - 'a' + 10
                            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                   : 0;
            table.Set(source, row, level);
        }
        ++row;
    }
}
} // namespace

// --- Zone ---------------------------------------------------------------------

int32_t Zone::ReadXml(const ParameterSource& list)
{
    // Joins a 16-bit member of the zone to its inclusive limits, so that one statement can store
    // all the keys that differ only in field and range.
    struct ShortKey
    {
        int16_t Zone::*field;
        int32_t low, high;
    };
    // In the order WriteParameters writes them; the shorts first, as in
    // SHORTS.
    static const char* const KEYS[] = {"lowKey",       "highKey",     "lowVelocity", "highVelocity",
                                       "rootKey",      "fadeLowKey",  "fadeHighKey", "fadeLowVelo",
                                       "fadeHighVelo", "zoneVolume",  "zonePan",     "zoneTune",
                                       "sampleStart",  "sampleEnd"};
    // An entry's position must equal the position of its name in KEYS, since the index found there
    // is used here unchanged. The fades reach 128, one more than the largest key or velocity.
    static const ShortKey SHORTS[] = {
        {&Zone::lowKey, 0, 127},      {&Zone::highKey, 0, 127},     {&Zone::lowVelocity, 0, 127},
        {&Zone::highVelocity, 0, 127}, {&Zone::rootKey, 0, 127},    {&Zone::fadeLowKey, 0, 128},
        {&Zone::fadeHighKey, 0, 128}, {&Zone::fadeLowVelo, 0, 128}, {&Zone::fadeHighVelo, 0, 128}};
    // With nine entries, key indexes 0..8 go through the table and 9..13 through the switch below.
    // A new short field must be inserted at the same place in both arrays; the count then moves
    // the switch along by itself.
    constexpr int32_t SHORT_COUNT = static_cast<int32_t>(sizeof SHORTS / sizeof SHORTS[0]);
    KeyFinder finder(KEYS);
    // The callback answers true for a key it has stored and false for a name the zone does not
    // know, which leaves the zone as it was.
    return ApplyParameters(list, [this, &finder](const char* name, const char* value) {
        const int32_t key = finder.Find(name);
        if (key < 0)
            return false;
        if (key < SHORT_COUNT)
        {
            const ShortKey& entry = SHORTS[key];
            this->*entry.field = ToInt16(ParseParameterInt(value), entry.low, entry.high);
            return true;
        }
        // Counts from the first key after the shorts: "zoneVolume" has index 9, and 9 - 9 selects
        // case 0.
        switch (key - SHORT_COUNT)
        {
        case 0:
            zoneVolume = ParseParameterFloat(value);
            break;
        case 1:
            zonePan = std::clamp(ParseParameterFloat(value), -1.0f, 1.0f);
            break;
        case 2:
            zoneTune = ParseParameterFloat(value);
            break;
        case 3:
            // The start is kept at 0 or above and the end, below, at 0 or below, so a "sampleEnd"
            // of 500 is stored as 0 while -500 stays.
            sampleStart = std::max(0, ParseParameterInt(value));
            break;
        // Only "sampleEnd" gets here as the table stands; a name added to the end of KEYS would
        // also land here unless it gets its own case.
        default:
            sampleEnd = std::min(0, ParseParameterInt(value));
            break;
        }
        return true;
    });
}

// The names and their order repeat KEYS in ReadXml, so a field added here needs its entry there to
// be read back.
void Zone::WriteParameters(ParameterSink& sink) const
{
    sink.WriteInt("lowKey", lowKey);
    sink.WriteInt("highKey", highKey);
    sink.WriteInt("lowVelocity", lowVelocity);
    sink.WriteInt("highVelocity", highVelocity);
    sink.WriteInt("rootKey", rootKey);
    sink.WriteInt("fadeLowKey", fadeLowKey);
    sink.WriteInt("fadeHighKey", fadeHighKey);
    sink.WriteInt("fadeLowVelo", fadeLowVelo);
    sink.WriteInt("fadeHighVelo", fadeHighVelo);
    sink.WriteFloat("zoneVolume", zoneVolume);
    sink.WriteFloat("zonePan", zonePan);
    sink.WriteFloat("zoneTune", zoneTune);
    sink.WriteInt("sampleStart", sampleStart);
    sink.WriteInt("sampleEnd", sampleEnd);
}

// --- Group --------------------------------------------------------------------

int32_t Group::ReadXml(const ParameterSource& list)
{
    // In the order WriteParameters writes them.
    enum Key : int32_t
    {
        // The enumerators count up from 0 and are compared with the index that the finder returns,
        // so they must keep the exact order of the strings in KEYS.
        VOLUME,
        PAN,
        TUNE,
        MIDI_CHANNEL,
        VOICE_GROUP,
        OUTPUT,
        KEY_TRACKING,
        REVERSE,
        RELEASE_TRIGGER,
        RELEASE_TRIGGER_NOTE_MONOPHONIC,
        RLS_TRIG_COUNTER,
        INTERP_QUALITY,
        INTERP_QUALITY_OFFLINE,
        FX_IDX_AMP_SPLIT_POINT,
        FX_BEING_EDITED,
        IDX_FX_BEING_EDITED,
    };
    static const char* const KEYS[] = {"volume",
                                       "pan",
                                       "tune",
                                       "midiChannel",
                                       "voiceGroup",
                                       "output",
                                       "keyTracking",
                                       "reverse",
                                       "releaseTrigger",
                                       "releaseTriggerNoteMonophonic",
                                       "rlsTrigCounter",
                                       "interpQuality",
                                       "interpQualityOffline",
                                       "fxIdxAmpSplitPoint",
                                       "fxBeingEdited",
                                       "idxFXBeingEdited"};
    KeyFinder finder(KEYS);
    // The numbered routing keys are handled ahead of the finder because their names are built from
    // a prefix and a number; every other name goes through the table.
    return ApplyParameters(list, [this, &finder](const char* name, const char* value) {
        // No key of the table starts with the routing prefix.
        if (std::strncmp(name, "outRouting_", 11) == 0)
        {
            // The number starts after the 11 characters of the prefix.
            int32_t n = ParseParameterInt(name + 11);
            // Turning the number back into text and comparing admits one spelling per table:
            // "outRouting_1" passes, while "outRouting_01" and "outRouting_1x" are refused.
            if (n < 1 || n > ROUTING_TABLE_COUNT || std::to_string(n) != name + 11)
                return false;
            // Keys count from 1, the array from 0.
            ParseRouting(outRouting[n - 1], value);
            return true;
        }
        switch (finder.Find(name))
        {
        case VOLUME:
            // The start and end values follow the volume, so no difference from earlier values
            // remains between the three; pan does the same.
            volume = volumeStart = volumeEnd = ParseParameterFloat(value);
            break;
        case PAN:
            pan = panStart = panEnd = std::clamp(ParseParameterFloat(value), -1.0f, 1.0f);
            break;
        case TUNE:
            tune = ParseParameterFloat(value);
            break;
        case MIDI_CHANNEL:
            // The upper limit is the channel count itself, whereas the voice group below stops one
            // short of its count.
            midiChannel = ToInt16(ParseParameterInt(value), -1, ENGINE_CHANNEL_COUNT);
            break;
        case VOICE_GROUP:
            voiceGroup = std::clamp(ParseParameterInt(value), -1, PROGRAM_VOICE_GROUPS - 1);
            break;
        case OUTPUT:
            // Only the lower end is limited; a large index is stored as read.
            output = std::max(-1, ParseParameterInt(value));
            break;
        case KEY_TRACKING:
            keyTracking = ParseParameterFlag(value) ? 1 : 0;
            break;
        case REVERSE:
            reverse = ParseParameterFlag(value) ? 1 : 0;
            break;
        case RELEASE_TRIGGER:
            releaseTrigger = ParseParameterFlag(value) ? 1 : 0;
            break;
        case RELEASE_TRIGGER_NOTE_MONOPHONIC:
            releaseTriggerNoteMonophonic = ParseParameterFlag(value) ? 1 : 0;
            break;
        case RLS_TRIG_COUNTER:
            rlsTrigCounter = std::max(0, ParseParameterInt(value));
            break;
        case INTERP_QUALITY:
            interpQuality = ParseQuality(value);
            break;
        case INTERP_QUALITY_OFFLINE:
            interpQualityOffline = ParseQuality(value);
            break;
        case FX_IDX_AMP_SPLIT_POINT:
            // The split point marks a boundary and may equal the slot count, which puts it after
            // the last slot. The edited index below names a slot and therefore ends at the count
            // less one.
            fxIdxAmpSplitPoint = std::clamp(ParseParameterInt(value), 0, GROUP_INSERT_SLOTS);
            break;
        case FX_BEING_EDITED:
            fxBeingEdited = ParseParameterFlag(value);
            break;
        case IDX_FX_BEING_EDITED:
            idxFXBeingEdited = std::clamp(ParseParameterInt(value), 0, GROUP_INSERT_SLOTS - 1);
            break;
        default:
            // Names missing from KEYS end here and change nothing.
            return false;
        }
        return true;
    });
}

// The start and end values of volume and pan are not written; ReadXml sets them again from the
// single value.
void Group::WriteParameters(ParameterSink& sink) const
{
    sink.WriteFloat("volume", volume);
    sink.WriteFloat("pan", pan);
    sink.WriteFloat("tune", tune);
    sink.WriteInt("midiChannel", midiChannel);
    sink.WriteInt("voiceGroup", voiceGroup);
    sink.WriteInt("output", output);
    sink.WriteFlag("keyTracking", keyTracking != 0);
    sink.WriteFlag("reverse", reverse != 0);
    sink.WriteFlag("releaseTrigger", releaseTrigger != 0);
    sink.WriteFlag("releaseTriggerNoteMonophonic", releaseTriggerNoteMonophonic != 0);
    sink.WriteInt("rlsTrigCounter", rlsTrigCounter);
    // Clamping comes before the lookup so that a field outside the range still yields the word of
    // a valid quality.
    sink.Write("interpQuality", GetInterpQualityWord(ClampInterpQuality(interpQuality)));
    sink.Write("interpQualityOffline", GetInterpQualityWord(ClampInterpQuality(interpQualityOffline)));
    sink.WriteInt("fxIdxAmpSplitPoint", fxIdxAmpSplitPoint);
    sink.WriteFlag("fxBeingEdited", fxBeingEdited);
    sink.WriteInt("idxFXBeingEdited", idxFXBeingEdited);
    for (int32_t n = 1; n <= ROUTING_TABLE_COUNT; ++n)
    {
        // Large enough for the 11 prefix characters, the digits of any positive 32-bit number (at
        // most 10) and the terminator, 22 bytes together.
        char key[24];
        std::snprintf(key, sizeof(key), "outRouting_%d", n);
        // The formatted text is a temporary that ends with this statement, so the sink can use the
        // pointer only during the call.
        sink.Write(key, FormatRouting(outRouting[n - 1]).c_str());
    }
}

// --- Program ------------------------------------------------------------------

int32_t Program::ReadXml(const ParameterSource& list)
{
    return ApplyParameters(list, [this](const char* name, const char* value) {
        // Clamps before narrowing to a byte: 300 becomes 127, where a bare cast would give 44.
        auto key = [](int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 127)); };
        // This key is accepted on reading although WriteParameters does not write it. The member
        // needs "this->" because the callback's own parameter hides it.
        if (std::strcmp(name, "name") == 0)
            this->name = String(value);
        else if (std::strcmp(name, "volume") == 0)
            volume = ParseParameterFloat(value);
        else if (std::strcmp(name, "pan") == 0)
            pan = std::clamp(ParseParameterFloat(value), -1.0f, 1.0f);
        else if (std::strcmp(name, "tune") == 0)
            tune = ParseParameterFloat(value);
        else if (std::strcmp(name, "lowKey") == 0)
            lowKey = key(ParseParameterInt(value));
        else if (std::strcmp(name, "highKey") == 0)
            highKey = key(ParseParameterInt(value));
        else if (std::strcmp(name, "lowVelocity") == 0)
            lowVelocity = key(ParseParameterInt(value));
        else if (std::strcmp(name, "highVelocity") == 0)
            highVelocity = key(ParseParameterInt(value));
        else if (std::strcmp(name, "transpose") == 0)
            transpose = static_cast<int8_t>(std::clamp(ParseParameterInt(value), -128, 127));
        else if (std::strcmp(name, "catIconIdx") == 0)
            catIconIdx = static_cast<uint32_t>(ParseParameterInt(value));
        else if (std::strcmp(name, "instrumentAuthor") == 0)
            instrumentAuthor = String(value);
        else if (std::strcmp(name, "instrumentURL") == 0)
            instrumentURL = String(value);
        else if (std::strcmp(name, "instrumentCat1") == 0)
            instrumentCat1 = static_cast<int16_t>(ParseParameterInt(value));
        else if (std::strcmp(name, "instrumentCat2") == 0)
            instrumentCat2 = static_cast<int16_t>(ParseParameterInt(value));
        else if (std::strcmp(name, "instrumentCat3") == 0)
            instrumentCat3 = static_cast<int16_t>(ParseParameterInt(value));
        else if (std::strcmp(name, "numBytesSamplesTotal") == 0)
            numBytesSamplesTotal = ReadXmlDouble(value);
        else if (std::strcmp(name, "activeGroupIdx") == 0)
            activeGroupIdx = std::max(0, ParseParameterInt(value));
        else if (std::strcmp(name, "upDownMixOpenGroup") == 0)
            upDownMixOpenGroup = ParseParameterFlag(value);
        else if (std::strcmp(name, "defaultKeyKeySwitch") == 0)
            defaultKeyKeySwitch = static_cast<int16_t>(std::clamp(ParseParameterInt(value), -1, 127));
        else if (std::strcmp(name, "cc64Mode") == 0)
        {
            int32_t mode = GetCc64ModeByWord(value);
            // An unknown mode word is answered like an unknown key, and the mode the program
            // already had stays in place.
            if (mode < 0)
                return false;
            cc64Mode = static_cast<uint16_t>(mode);
        }
        else if (std::strcmp(name, "qsxChannelPreloadSize") == 0)
            qsxChannelPreloadSize = std::max(0, ParseParameterInt(value));
        else
            return false;
        return true;
    });
}

void Program::WriteParameters(ParameterSink& sink) const
{
    sink.WriteFloat("volume", volume);
    sink.WriteFloat("pan", pan);
    sink.WriteFloat("tune", tune);
    sink.WriteInt("lowKey", lowKey);
    sink.WriteInt("highKey", highKey);
    sink.WriteInt("lowVelocity", lowVelocity);
    sink.WriteInt("highVelocity", highVelocity);
    sink.WriteInt("transpose", transpose);
    // A value above 2147483647 is written as a negative number, and the cast in ReadXml restores
    // it: 4294967295 goes out as -1 and comes back as 4294967295.
    sink.WriteInt("catIconIdx", static_cast<int32_t>(catIconIdx));
    sink.WriteText("instrumentAuthor", instrumentAuthor);
    sink.WriteText("instrumentURL", instrumentURL);
    sink.WriteInt("instrumentCat1", instrumentCat1);
    sink.WriteInt("instrumentCat2", instrumentCat2);
    sink.WriteInt("instrumentCat3", instrumentCat3);
    char bytes[64];
    // A double needs 17 significant digits to survive the way through text, and 23 cover that.
    // Even with sign, point and exponent the result stays near 30 characters, well inside the
    // buffer.
    std::snprintf(bytes, sizeof(bytes), "%.23g", numBytesSamplesTotal);
    sink.Write("numBytesSamplesTotal", bytes);
    sink.WriteInt("activeGroupIdx", activeGroupIdx);
    sink.WriteFlag("upDownMixOpenGroup", upDownMixOpenGroup);
    sink.WriteInt("defaultKeyKeySwitch", defaultKeyKeySwitch);
    const char* mode = GetCc64ModeWord(cc64Mode);
    // A mode that has no word is written as mode 0, so the key does not receive a null text.
    sink.Write("cc64Mode", mode != nullptr ? mode : GetCc64ModeWord(0));
    sink.WriteInt("qsxChannelPreloadSize", qsxChannelPreloadSize);
}

// --- Container ----------------------------------------------------------------

int32_t Container::ReadXml(const ParameterSource& list)
{
    // Names are compared one after another, and a name that matches none of them returns false
    // without touching the container.
    return ApplyParameters(list, [this](const char* name, const char* value) {
        if (std::strcmp(name, "origSubDir") == 0)
        {
            // WriteParameters stores an empty path as an empty text, so that text clears the path
            // directly and is not handed to the path parser.
            if (value[0] == '\0')
                origSubDir.Clear();
            else
                origSubDir.Deserialize(String(value));
        }
        else if (std::strcmp(name, "origSaveMode") == 0)
            origSaveMode = ParseParameterInt(value);
        else if (std::strcmp(name, "origAbsolutePaths") == 0)
            origAbsolutePaths = ParseParameterFlag(value) ? 1 : 0;
        else if (std::strcmp(name, "hasBeenSaved") == 0)
            hasBeenSaved = ParseParameterFlag(value) ? 1 : 0;
        else if (std::strcmp(name, "volume") == 0)
            volume = ParseParameterFloat(value);
        else if (std::strcmp(name, "pan") == 0)
            pan = std::clamp(ParseParameterFloat(value), -1.0f, 1.0f);
        else
            return false;
        return true;
    });
}

void Container::WriteParameters(ParameterSink& sink) const
{
    // An empty path skips Serialize and becomes an empty text, the form that ReadXml checks for
    // before it parses.
    String stored = origSubDir.IsEmpty() ? String() : origSubDir.Serialize();
    sink.WriteText("origSubDir", stored);
    sink.WriteInt("origSaveMode", origSaveMode);
    sink.WriteFlag("origAbsolutePaths", origAbsolutePaths != 0);
    sink.WriteFlag("hasBeenSaved", hasBeenSaved != 0);
    sink.WriteFloat("volume", volume);
    sink.WriteFloat("pan", pan);
}
