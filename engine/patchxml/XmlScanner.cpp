#include "engine/patchxml/XmlScanner.h"

#include <array>
#include <bit>
#include <cstring>
#include <iterator>

namespace
{
using FixedText = PatchFixedTexts::Entry;

constexpr FixedText FIXED_TEXTS[] = {
    {"<?", XML_DECL_OPEN},
    {"?>", XML_DECL_CLOSE},
    {"<", XML_OPEN},
    {">", XML_CLOSE},
    {"</", XML_END_OPEN},
    {"/>", XML_EMPTY_CLOSE},
    {"xml", XML_XML},
    {"Z2_Bank", XML_Z2_BANK},
    {"Z2_Program", XML_Z2_PROGRAM},
    {"Z2_Container", XML_Z2_CONTAINER},
    {"Z2_Group", XML_Z2_GROUP},
    {"Z2_Zone", XML_Z2_ZONE},
    {"Z2_IntMod", XML_Z2_INTMOD},
    {"Z2_ExtMod", XML_Z2_EXTMOD},
    {"Z2_Preset", XML_Z2_PRESET},
    {"Z2_Effect", XML_Z2_EFFECT},
    {"Programs", XML_PROGRAMS},
    {"Slots", XML_SLOTS},
    {"Loop", XML_LOOP},
    {"name", XML_NAME},
    {"index", XML_INDEX},
    {"type", XML_TYPE},
    {"groupIdx", XML_GROUP_IDX},
    {"version", XML_VERSION},
    {"V", XML_V},
    {"value", XML_VALUE_ATTR},
    {"PlayPosOffset", XML_PLAY_POS_OFFSET},
    {"LoopOffset", XML_LOOP_OFFSET},
    {"PlaybackMode", XML_PLAYBACK_MODE},
    {"StartCriteria", XML_START_CRITERIA},
    {"Targets", XML_TARGETS},
    {"Target", XML_TARGET},
    {"Slices", XML_SLICES},
    {"Slice", XML_SLICE},
    {"Compressor", XML_COMPRESSOR},
    {"Inverter", XML_INVERTER},
    {"Limiter", XML_LIMITER},
    {"Gainer", XML_GAINER},
    {"SurroundPanner", XML_SURROUND_PANNER},
    {"LoFi", XML_LOFI},
    {"Shaper", XML_SHAPER},
    {"Stereo", XML_STEREO},
    {"Filter", XML_FILTER},
    {"Distortion", XML_DISTORTION},
    {"Delay", XML_DELAY},
    {"Chorus", XML_CHORUS},
    {"SendLevels", XML_SEND_LEVELS},
    {"VOV", XML_VOV},
    {"Flanger", XML_FLANGER},
    {"Phaser", XML_PHASER},
    {"Reverb", XML_REVERB},
    {"Polyphony", XML_POLYPHONY},
    {"VoiceGroup", XML_VOICE_GROUP},
    {"GroupStart", XML_GROUP_START},
    {"LFO", XML_LFO},
    {"Envelope", XML_ENVELOPE},
    {"Arpegg", XML_ARPEGG},
    {"EnvFollow", XML_ENV_FOLLOW},
    {"Glide", XML_GLIDE},
    {"ModTable", XML_MOD_TABLE},
    {"Groups", XML_GROUPS},
    {"Zones", XML_ZONES},
    {"Loops", XML_LOOPS},
    {"IntModulators", XML_INT_MODULATORS},
    {"ExtModulators", XML_EXT_MODULATORS},
    {"StatModulators", XML_STAT_MODULATORS},
    {"GroupInsertFX", XML_GROUP_INSERT_FX},
    {"Parameters", XML_PARAMETERS},
    {"Sample", XML_SAMPLE},
    {"ProgramInsertFX", XML_PROGRAM_INSERT_FX},
    {"ProgramSendFX", XML_PROGRAM_SEND_FX},
    {"FXChain", XML_FX_CHAIN},
    {"Output", XML_OUTPUT},
    {"Outputs", XML_OUTPUTS},
    {"OutputsNextPlugin", XML_OUTPUTS_NEXT_PLUGIN},
    {"Script", XML_SCRIPT},
    {"Scripts", XML_SCRIPTS},
    {"Automation", XML_AUTOMATION},
    {"AutObj", XML_AUT_OBJ},
};

const PatchFixedTexts& XmlFixedTexts()
{
    static const PatchFixedTexts texts(FIXED_TEXTS, std::size(FIXED_TEXTS));
    return texts;
}
} // namespace

const char* XmlTokenText(int32_t code)
{
    for (const FixedText& fixed : FIXED_TEXTS)
        if (fixed.code == code)
            return fixed.text;
    return nullptr;
}

XmlScanner::XmlScanner()
{
    XmlFixedTexts(); // built before the first scan
}

XmlScanner::~XmlScanner() = default;

void XmlScanner::Restart()
{
    PatchScanner::Restart();
    failed = false;
}

int32_t XmlScanner::Fail(const char* message)
{
    ReportScannerError(message);
    failed = true;
    return XML_END;
}

int32_t XmlScanner::ScanValue(const char*& value)
{
    for (;;)
    {
        // Ordinary bytes are stored in runs straight from the buffer.
        uint32_t count = 0;
        const uint8_t* run = Buffered(count);
        uint32_t taken = 0;
        while (taken < count)
        {
            const uint8_t c = run[taken];
            if (c == '"' || c == '&' || c == '\n' || c == 0)
                break;
            ++taken;
        }
        if (!values.Append(run, taken))
            return Fail("the value store cannot grow");
        Skip(taken);
        if (taken > 0 && taken == count)
            continue;
        int32_t c = Peek(); // reads more input when the run used up the buffer
        if (c < 0)
        {
            values.Drop(); // the input ended inside the value
            return XML_END;
        }
        if (c == '"')
        {
            Skip(1);
            value = values.Finish();
            if (value == nullptr)
                return Fail("the value store cannot grow");
            return XML_VALUE;
        }
        if (c == '\n' || c == 0)
        {
            const uint8_t byte = static_cast<uint8_t>(c);
            Skip(1);
            WriteOutput(&byte, 1);
            continue;
        }
        if (c != '&')
            continue; // freshly read ordinary bytes: the next run stores them
        // An ampersand: one of the entities, or itself.
        uint8_t byte = '&';
        uint32_t length = MatchEntity(byte);
        Skip(length > 0 ? length : 1);
        if (!values.Append(byte))
            return Fail("the value store cannot grow");
    }
}

namespace
{
// The bytes that end a run of ordinary value bytes.
constexpr std::array<bool, 256> VALUE_RUN_ENDS = []
{
    std::array<bool, 256> ends{};
    ends['"'] = ends['&'] = ends['\n'] = ends[0] = true;
    return ends;
}();

// The first byte at or after from in bytes[0 .. count) that ends a value
// run; count when there is none. The four bytes that end a run all lie below
// 0x27: where the lowest address is the lowest byte of a word, eight bytes
// at a time are searched for a byte below 0x27, and that byte is then looked
// up. ((w - 0x27 in each byte) & ~w & the high bits) marks every byte below
// 0x27 and, through borrows, perhaps bytes above a marked one; the lowest
// mark is always one of those bytes.
uint32_t ValueRunEnd(const uint8_t* bytes, uint32_t from, uint32_t count)
{
    if constexpr (std::endian::native == std::endian::little)
    {
        constexpr uint64_t ONES = 0x0101010101010101u;
        while (count - from >= 8)
        {
            uint64_t word = 0;
            std::memcpy(&word, bytes + from, sizeof(word));
            const uint64_t low = (word - ONES * 0x27) & ~word & (ONES * 0x80);
            if (low == 0)
            {
                from += 8;
                continue;
            }
            from += static_cast<uint32_t>(std::countr_zero(low)) / 8;
            if (VALUE_RUN_ENDS[bytes[from]])
                return from;
            ++from;
        }
    }
    while (from < count && !VALUE_RUN_ENDS[bytes[from]])
        ++from;
    return from;
}

// The texts between and around the values of a plain value element. After
// "<" comes "V" and a blank, so neither "<?" nor "</" nor "VOV" nor
// "VoiceGroup" can match there; "name" and "value" are the only fixed texts
// that fit before their "=" ("version" differs in its second byte), no fixed
// text starts with "=", and "/>" is the one that starts with "/".
constexpr char PLAIN_OPENING[] = "<V name=\"";
constexpr char PLAIN_MIDDLE[] = "\" value=\"";
constexpr char PLAIN_CLOSING[] = "\"/>";
constexpr uint32_t PLAIN_OPENING_SIZE = sizeof(PLAIN_OPENING) - 1;
constexpr uint32_t PLAIN_MIDDLE_SIZE = sizeof(PLAIN_MIDDLE) - 1;
constexpr uint32_t PLAIN_CLOSING_SIZE = sizeof(PLAIN_CLOSING) - 1;

bool TextAt(const uint8_t* bytes, uint32_t at, uint32_t count, const char* text, uint32_t size)
{
    return count - at >= size && std::memcmp(bytes + at, text, size) == 0;
}
} // namespace

XmlScanner::ValueElementScan XmlScanner::ScanValueElement(const char*& name, const char*& value)
{
    if (failed || SkipLayout() != '<')
        return ValueElementScan::NONE;
    uint32_t count = 0;
    const uint8_t* bytes = Buffered(count);
    if (!TextAt(bytes, 0, count, PLAIN_OPENING, PLAIN_OPENING_SIZE))
        return ValueElementScan::NONE;
    const uint32_t nameStart = PLAIN_OPENING_SIZE;
    const uint32_t nameEnd = ValueRunEnd(bytes, nameStart, count);
    if (!TextAt(bytes, nameEnd, count, PLAIN_MIDDLE, PLAIN_MIDDLE_SIZE))
        return ValueElementScan::NONE;
    const uint32_t valueStart = nameEnd + PLAIN_MIDDLE_SIZE;
    const uint32_t valueEnd = ValueRunEnd(bytes, valueStart, count);
    if (!TextAt(bytes, valueEnd, count, PLAIN_CLOSING, PLAIN_CLOSING_SIZE))
        return ValueElementScan::NONE;
    if (uint8_t* place = BufferedInPlace())
    {
        // A whole input scanned in place: each text ends where its closing
        // quote was, and the element is consumed.
        place[nameEnd] = 0;
        place[valueEnd] = 0;
        name = reinterpret_cast<const char*>(place + nameStart);
        value = reinterpret_cast<const char*>(place + valueStart);
        Skip(valueEnd + PLAIN_CLOSING_SIZE);
        return ValueElementScan::SCANNED;
    }
    name = values.Store(bytes + nameStart, nameEnd - nameStart);
    value = name != nullptr ? values.Store(bytes + valueStart, valueEnd - valueStart) : nullptr;
    if (value == nullptr)
    {
        Fail("the value store cannot grow");
        return ValueElementScan::FAILED;
    }
    Skip(valueEnd + PLAIN_CLOSING_SIZE);
    return ValueElementScan::SCANNED;
}

int32_t XmlScanner::NextToken(const char*& value)
{
    if (failed)
        return XML_END;
    for (;;)
    {
        int32_t c = SkipLayout();
        if (c < 0)
            return XML_END;
        switch (c)
        {
        case '"':
        {
            Skip(1);
            values.Begin();
            int32_t code = ScanValue(value);
            if (code == XML_VALUE || failed)
                return code;
            continue; // the input ended inside the value: the next step ends the scan
        }
        case 0:
        {
            const uint8_t zero = 0;
            Skip(1);
            WriteOutput(&zero, 1);
            continue;
        }
        default:
            break;
        }
        int32_t code = 0;
        uint32_t length = MatchFixedText(XmlFixedTexts(), c, code);
        if (length > 0)
        {
            Skip(length);
            return code;
        }
        Skip(1);
        return c;
    }
}

int32_t XmlLex(const char*& value, XmlScanner& scanner)
{
    return scanner.NextToken(value);
}
