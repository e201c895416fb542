/*
 * Turns the bytes of a RIFF "sfbk" file into a SoundFont held in memory. ReadSoundFontFile loads
 * the file and passes its bytes to ReadSoundFont, which walks the nested chunks and only notes
 * where each table lies, as spans into the caller's buffer. Once the walk has succeeded, the
 * sample words are copied and ReadHydra decodes the tables, using ReadZones to follow preset and
 * instrument records through bags to generators. Sample ranges are checked last, because that
 * needs both the headers and the word count. The buffer must stay alive during the call; the
 * finished font holds copies.
 */
#include "extensions/converter/SoundFontFile.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace sfconv
{
namespace
{
uint32_t Read32(const uint8_t* p) noexcept
{
    // Each byte is widened to unsigned before its shift, so a top byte of 0x80 or more can't run
    // into the sign bit of an int. Bytes 2E 01 00 00 give 0x12E, or 302, on a host of either byte
    // order.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

uint16_t Read16(const uint8_t* p) noexcept
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

bool IsTag(const uint8_t* p, const char* tag) noexcept
{
    return std::memcmp(p, tag, 4) == 0;
}

// A fixed-width name field, cut at its first NUL, with bytes outside
// printable ASCII replaced by '_'.
std::string NameOf(const uint8_t* p, size_t width)
{
    std::string name;
    // The width is tested before the byte is read, so a name that fills its field without a NUL
    // stays inside the field.
    for (size_t i = 0; i < width && p[i] != 0; ++i)
        name.push_back(p[i] >= 0x20 && p[i] < 0x7f ? static_cast<char>(p[i]) : '_');
    return name;
}

// A run of bytes inside the file.
struct Span
{
    const uint8_t* data = nullptr;
    size_t size = 0;
};

// The chunks of a LIST body: calls visit(tag, body) for each; false when a
// chunk's size runs past the body.
template <typename Visit> bool ForEachChunk(Span body, Visit visit)
{
    size_t at = 0;
    while (at + 8 <= body.size)
    {
        const uint8_t* head = body.data + at;
        const uint32_t size = Read32(head + 4);
        // The loop condition guarantees at + 8 <= body.size, so this subtraction can't wrap;
        // adding size to at instead could wrap where size_t has 32 bits.
        if (size > body.size - at - 8)
            return false;
        visit(head, Span{head + 8, size});
        // Chunks are padded to an even length that the size field leaves out: a size of 5 advances
        // by 14. A missing pad byte after the last chunk merely ends the loop.
        at += 8 + size + (size & 1u);
    }
    return true;
}

// A table absent from the file keeps an empty span. For phdr and inst that fails the size test in
// ReadHydra, for pbag and ibag the index test in ReadZones.
struct HydraChunks
{
    Span phdr, pbag, pgen, inst, ibag, igen, shdr;
};

// Splits bag records [first, last) of a bag table into zones over the
// generator table. false when indexes run backwards or out of range.
bool ReadZones(Span bags, Span gens, uint32_t first, uint32_t last, std::vector<Zone>& zones)
{
    const size_t bagCount = bags.size / 4;
    const size_t genCount = gens.size / 4;
    // The bag at last is not a zone itself but is read for the end of the zone before it, so it
    // must exist too. With first 3 and last 5, zones come from bags 3 and 4, and bag 5 closes the
    // second.
    if (first > last || last >= bagCount)
        return false;
    for (uint32_t b = first; b < last; ++b)
    {
        const uint32_t g0 = Read16(bags.data + 4 * b);
        const uint32_t g1 = Read16(bags.data + 4 * (b + 1));
        // Equal indexes are allowed and give a zone without generators. g1 may equal genCount
        // because it is an exclusive end.
        if (g0 > g1 || g1 > genCount)
            return false;
        Zone zone;
        zone.generators.reserve(g1 - g0);
        for (uint32_t g = g0; g < g1; ++g)
        {
            GeneratorEntry entry;
            entry.oper = Read16(gens.data + 4 * g);
            entry.amount = Read16(gens.data + 4 * g + 2);
            zone.generators.push_back(entry);
        }
        zones.push_back(std::move(zone));
    }
    return true;
}

bool ReadHydra(const HydraChunks& h, SoundFont& font, std::string& error)
{
    // Presets and instruments need at least one real record plus the terminal one: 76 bytes of
    // phdr hold one preset. The loops below rely on this when they read the following record.
    if (h.phdr.size < 2 * 38 || h.phdr.size % 38 != 0 || h.inst.size < 2 * 22 || h.inst.size % 22 != 0 ||
        h.shdr.size % 46 != 0 || h.pbag.size % 4 != 0 || h.ibag.size % 4 != 0 || h.pgen.size % 4 != 0 ||
        h.igen.size % 4 != 0)
    {
        error = "the preset, instrument or sample tables have a wrong size";
        return false;
    }
    const size_t presetCount = h.phdr.size / 38 - 1; // the last record is the terminal one
    for (size_t i = 0; i < presetCount; ++i)
    {
        const uint8_t* r = h.phdr.data + 38 * i;
        Preset preset;
        preset.name = NameOf(r, 20);
        preset.program = Read16(r + 20);
        preset.bank = Read16(r + 22);
        // A preset's bags end where the next record's begin, so the last preset takes its end from
        // the terminal record.
        if (!ReadZones(h.pbag, h.pgen, Read16(r + 24), Read16(r + 38 + 24), preset.zones))
        {
            error = "preset '" + preset.name + "' has broken zone indexes";
            return false;
        }
        font.presets.push_back(std::move(preset));
    }
    const size_t instrumentCount = h.inst.size / 22 - 1;
    for (size_t i = 0; i < instrumentCount; ++i)
    {
        const uint8_t* r = h.inst.data + 22 * i;
        Instrument instrument;
        instrument.name = NameOf(r, 20);
        if (!ReadZones(h.ibag, h.igen, Read16(r + 20), Read16(r + 22 + 20), instrument.zones))
        {
            error = "instrument '" + instrument.name + "' has broken zone indexes";
            return false;
        }
        font.instruments.push_back(std::move(instrument));
    }
    const size_t sampleCount = h.shdr.size / 46;
    // Written as i + 1 < sampleCount because an empty shdr table passes the size test, and
    // sampleCount - 1 would then wrap.
    for (size_t i = 0; i + 1 < sampleCount; ++i) // the last record is the terminal one
    {
        const uint8_t* r = h.shdr.data + 46 * i;
        SampleHeader sample;
        sample.name = NameOf(r, 20);
        sample.start = Read32(r + 20);
        sample.end = Read32(r + 24);
        sample.loopStart = Read32(r + 28);
        sample.loopEnd = Read32(r + 32);
        sample.sampleRate = Read32(r + 36);
        sample.originalPitch = r[40];
        sample.pitchCorrection = static_cast<int8_t>(r[41]);
        sample.sampleLink = Read16(r + 42);
        sample.sampleType = Read16(r + 44);
        font.samples.push_back(std::move(sample));
    }
    return true;
}
} // namespace

bool LooksLikeSoundFont(const uint8_t* bytes, size_t size) noexcept
{
    // The size test must precede the tag tests, which read up to byte 11.
    return bytes != nullptr && size >= 12 && IsTag(bytes, "RIFF") && IsTag(bytes + 8, "sfbk");
}

bool ReadSoundFont(const uint8_t* bytes, size_t size, SoundFont& font, std::string& error)
{
    font = SoundFont();
    if (!LooksLikeSoundFont(bytes, size))
    {
        error = "not a SoundFont 2 file";
        return false;
    }
    const uint32_t riffSize = Read32(bytes + 4);
    // The RIFF size counts the four bytes of "sfbk", hence the - 4. Taking the minimum ignores
    // bytes after the RIFF chunk and keeps an overstated size within the buffer.
    const Span body{bytes + 12, std::min<size_t>(size - 12, riffSize >= 4 ? riffSize - 4 : 0)};

    Span samples;
    HydraChunks hydra;
    bool sawSdta = false;
    bool sawPdta = false;
    bool nested = true;
    const bool top = ForEachChunk(body, [&](const uint8_t* head, Span chunk) {
        // Without the size test, the subtraction in the next statement would wrap for a LIST too
        // short to hold its type.
        if (!IsTag(head, "LIST") || chunk.size < 4)
            return;
        const Span list{chunk.data + 4, chunk.size - 4};
        if (IsTag(chunk.data, "INFO"))
            nested &= ForEachChunk(list, [&](const uint8_t* h, Span c) {
                if (IsTag(h, "INAM"))
                    font.name = NameOf(c.data, c.size);
            });
        else if (IsTag(chunk.data, "sdta"))
        {
            sawSdta = true;
            // Combining with &= keeps an earlier list's failure when a later list is sound.
            nested &= ForEachChunk(list, [&](const uint8_t* h, Span c) {
                if (IsTag(h, "smpl"))
                    samples = c;
            });
        }
        else if (IsTag(chunk.data, "pdta"))
        {
            sawPdta = true;
            nested &= ForEachChunk(list, [&](const uint8_t* h, Span c) {
                struct
                {
                    const char* tag;
                    Span* into;
                } const tables[] = {{"phdr", &hydra.phdr}, {"pbag", &hydra.pbag}, {"pgen", &hydra.pgen},
                                    {"inst", &hydra.inst}, {"ibag", &hydra.ibag}, {"igen", &hydra.igen},
                                    {"shdr", &hydra.shdr}};
                for (const auto& table : tables)
                    if (IsTag(h, table.tag))
                        *table.into = c;
            });
        }
    });
    if (!top || !nested)
    {
        error = "a chunk runs past the end of the file";
        return false;
    }
    if (!sawSdta || !sawPdta)
    {
        error = "the sample data or the preset data are missing";
        return false;
    }
    // Halving drops an odd last byte. Without a smpl chunk the data is empty, and the range check
    // below then empties every sample header.
    font.data.resize(samples.size / 2);
    for (size_t i = 0; i < font.data.size(); ++i)
        font.data[i] = static_cast<int16_t>(Read16(samples.data + 2 * i));
    if (!ReadHydra(hydra, font, error))
        return false;
    // Sample headers whose range lies outside the data are kept but emptied,
    // so that indexes stay valid and no zone reads beyond the data.
    for (SampleHeader& sample : font.samples)
        if (sample.start >= sample.end || sample.end > font.data.size() || (sample.sampleType & 0x8000u) != 0)
            sample.start = sample.end = sample.loopStart = sample.loopEnd = 0;
    // Loop points of the samples kept are still as stored; ZoneOf clamps them to the sample's
    // length when mapping.
    return true;
}

bool ReadSoundFontFile(const std::string& path, SoundFont& font, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
    {
        error = "cannot open '" + path + "'";
        return false;
    }
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration. An empty file gives size 0, which LooksLikeSoundFont rejects.
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
    {
        error = "cannot read '" + path + "'";
        return false;
    }
    return ReadSoundFont(bytes.data(), bytes.size(), font, error);
}

} // namespace sfconv
