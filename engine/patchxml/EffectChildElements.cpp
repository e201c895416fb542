/*
 * Turns the parameter block inside an effect record into its XML child element and back.
 * WriteEffectChild and ReadEffectChild pick the block by effect type; flat blocks go through
 * WriteBlock and ReadBlock, driven by one key table per block, so both directions share names and
 * members. Send levels, filter, surround panner and convolution have indexed keys, type-dependent
 * keys or values to correct after reading, and so have writers and readers of their own. CHILDREN
 * decides which types have a child at all, and IsEffectWritable lets a caller ask beforehand
 * whether the writer would produce one. Readers change only the fields whose keys they accept,
 * then the panner and convolution readers make a last pass over the finished block.
 */
#include "engine/patchxml/EffectChildElements.h"

#include "engine/patchxml/XmlElementValues.h"
#include "engine/patchxml/XmlLineWriter.h"
#include "engine/patchxml/XmlNumbers.h"

#include <cstring>
#include <string>

namespace
{
// Exact, case-sensitive comparison of two non-null texts: "gain" does not match "gain_1", so keys
// sharing a beginning can stand in any table order.
bool Is(const char* name, const char* key)
{
    return std::strcmp(name, key) == 0;
}

// ---- Flat blocks: one key table per type -----------------------------------------

enum class KeyForm
{
    // The form says which one of the four member pointers in BlockKey may be followed.
    FLOAT,
    FLAG,
    WORD,
    NOTE,
};

// One key of a block: its name, its form and the member it stands for (the
// member of the form's kind); WORD keys carry their word table.
template <typename Block> struct BlockKey
{
    const char* name;
    // Must agree with the pointer that is set: the loops follow the pointer the form names without
    // testing it, and the other member pointers stay null.
    KeyForm form;
    float Block::*real = nullptr;
    bool Block::*flag = nullptr;
    int32_t Block::*word = nullptr;
    NoteValue Block::*note = nullptr;
    // The position of a word in this table is the integer kept in the block, so reordering the
    // words changes the meaning of stored records.
    const char* const* words = nullptr;
    int32_t wordCount = 0;
};

// The helpers fill BlockKey by position, so its fields must keep their order: name, form, real,
// flag, word, note, words, wordCount.
template <typename Block> constexpr BlockKey<Block> Real(const char* name, float Block::*member)
{
    return {name, KeyForm::FLOAT, member};
}

template <typename Block> constexpr BlockKey<Block> Flag(const char* name, bool Block::*member)
{
    return {name, KeyForm::FLAG, nullptr, member};
}

// N is deduced from the word array, so wordCount follows the table when a word is added.
template <typename Block, int32_t N>
constexpr BlockKey<Block> Word(const char* name, int32_t Block::*member, const char* const (&words)[N])
{
    return {name, KeyForm::WORD, nullptr, nullptr, member, nullptr, words, N};
}

template <typename Block> constexpr BlockKey<Block> Note(const char* name, NoteValue Block::*member)
{
    return {name, KeyForm::NOTE, nullptr, nullptr, nullptr, member};
}

// Index equals the model number: "classic" is 0, "enhanced" 1, "pro" 2. A new model goes at the
// end.
constexpr const char* COMPRESSOR_MODELS[] = {"classic", "enhanced", "pro"};
constexpr const char* DISTORTION_TYPES[] = {"tube", "transistor"};

using C = CompressorParams;
// Table order is the order in which the keys are written; reading searches by name and does not
// depend on it.
constexpr BlockKey<C> COMPRESSOR_KEYS[] = {Word("model", &C::model, COMPRESSOR_MODELS),
                                           Real("threshold", &C::threshold),
                                           Real("ratio", &C::ratio),
                                           Real("attack", &C::attack),
                                           Real("release", &C::release),
                                           Flag("stereoLink", &C::stereoLink)};
constexpr BlockKey<LimiterParams> LIMITER_KEYS[] = {Real("inGain", &LimiterParams::inGain),
                                                    Real("rlsTime", &LimiterParams::rlsTime)};
constexpr BlockKey<InverterParams> INVERTER_KEYS[] = {Flag("phase", &InverterParams::phase),
                                                      Flag("panorama", &InverterParams::panorama)};
constexpr BlockKey<ShaperParams> SHAPER_KEYS[] = {Real("shape", &ShaperParams::shape)};
using L = LoFiParams;
constexpr BlockKey<L> LOFI_KEYS[] = {Real("bits", &L::bits), Real("downSample", &L::downSample),
                                     Flag("shIsInteger", &L::shIsInteger), Real("noiseLevel", &L::noiseLevel),
                                     Real("noiseColor", &L::noiseColor)};
constexpr BlockKey<StereoParams> STEREO_KEYS[] = {Real("spread", &StereoParams::spread),
                                                  Real("pan", &StereoParams::pan),
                                                  Flag("pseudo", &StereoParams::pseudo)};
using D = DistortionParams;
constexpr BlockKey<D> DISTORTION_KEYS[] = {Word("type", &D::type, DISTORTION_TYPES), Real("drive", &D::drive),
                                           Real("damping", &D::damping)};
using P = PhaserParams;
// The speed and its note value are two separate keys and members; neither is derived from the
// other here.
constexpr BlockKey<P> PHASER_KEYS[] = {Real("depth", &P::depth), Real("feedback", &P::feedback),
                                       Real("speed", &P::speed), Real("phase", &P::phase),
                                       Note("noteValue_speed", &P::speedNote)};
using F = FlangerParams;
constexpr BlockKey<F> FLANGER_KEYS[] = {Real("depth", &F::depth), Real("feedback", &F::feedback),
                                        Real("speed", &F::speed), Real("phase", &F::phase),
                                        Real("color", &F::color), Note("noteValue_speed", &F::speedNote)};
using Ch = ChorusParams;
constexpr BlockKey<Ch> CHORUS_KEYS[] = {Real("depth", &Ch::depth), Real("speed", &Ch::speed),
                                        Real("phase", &Ch::phase), Note("noteValue_speed", &Ch::speedNote)};
using R = ReverbParams;
constexpr BlockKey<R> REVERB_KEYS[] = {Real("preDelay", &R::preDelay), Real("roomsize", &R::roomsize),
                                       Real("stereo", &R::stereo), Real("color", &R::color),
                                       Real("filter", &R::filter)};
using De = DelayParams;
constexpr BlockKey<De> DELAY_KEYS[] = {Real("time", &De::time), Real("feedback", &De::feedback),
                                       Real("panning", &De::panning), Real("damping", &De::damping),
                                       Note("noteValue_time", &De::timeNote)};
constexpr BlockKey<GainerParams> GAINER_KEYS[] = {Real("gain", &GainerParams::gain)};

// Writes one element with a line per table entry, in table order. N comes from the table, so a new
// key needs only a new entry there and is then both written and read.
template <typename Block, size_t N>
void WriteBlock(const Block& block, const BlockKey<Block> (&keys)[N], FileStream& stream, int32_t level,
                const char* tag, uint16_t version)
{
    WriteXmlVersionTag(stream, level, tag, version, false);
    for (const BlockKey<Block>& key : keys)
    {
        switch (key.form)
        {
        case KeyForm::FLOAT:
            WriteXmlValueFloat(stream, level + 1, key.name, block.*key.real);
            break;
        case KeyForm::FLAG:
            WriteXmlValueFlag(stream, level + 1, key.name, block.*key.flag);
            break;
        case KeyForm::WORD:
            // A number without a word in the table drops the whole line instead of writing a bare
            // number. On reading, the missing key leaves the field as it was.
            if (const char* word = GetXmlWord(key.words, key.wordCount, block.*key.word))
                WriteXmlValueText(stream, level + 1, key.name, word);
            break;
        case KeyForm::NOTE:
            WriteXmlNoteValue(stream, level + 1, key.name, block.*key.note);
            break;
        }
    }
    WriteXmlEndTag(stream, level, tag);
}

// Counterpart of WriteBlock over the same table. The callback looks each name up in the table and
// answers true when the pair was taken, false when the key is unknown or its word is. Keys absent
// from the list leave their members alone, so the caller should hand in a block that already holds
// its defaults.
template <typename Block, size_t N>
int32_t ReadBlock(Block& block, const BlockKey<Block> (&keys)[N], const ParameterSource& list)
{
    return ApplyXmlEntries(list, block.version, [&block, &keys](const char* name, const char* value) {
        for (const BlockKey<Block>& key : keys)
        {
            if (!Is(name, key.name))
                continue;
            switch (key.form)
            {
            case KeyForm::FLOAT:
                block.*key.real = ReadXmlFloat(value);
                return true;
            case KeyForm::FLAG:
                block.*key.flag = ReadXmlFlag(value);
                return true;
            case KeyForm::WORD:
            {
                // The inverse of the writer's word lookup: "pro" gives 2 for a compressor model.
                // An unknown word is refused and the previous number stays, so the block does not
                // receive an index outside the word table from here.
                const int32_t found = FindXmlWord(key.words, key.wordCount, value);
                if (found < 0)
                    return false;
                block.*key.word = found;
                return true;
            }
            case KeyForm::NOTE:
                // Float, flag and note keys count as taken whatever their text holds; only a word
                // key can be turned down after its name has matched.
                ReadXmlNoteValue(block.*key.note, value);
                return true;
            }
        }
        return false;
    });
}

// ---- Child tags and versions ---------------------------------------------------------

struct ChildInfo
{
    // Null marks an effect type that has no child element.
    const char* tag;
    // Handed to WriteBlock for the flat blocks. The hand-written writers repeat their number as a
    // literal, so a change here must be made there too.
    uint16_t version;
};

// Indexed by effect type id; ids without a child have a null tag.
constexpr ChildInfo CHILDREN[] = {
    {nullptr, 0},        {nullptr, 0},          {"Compressor", 0x60}, {"Limiter", 0x50},  {"Inverter", 0x60},
    {"SurroundPanner", 0x60}, {"Shaper", 0x60}, {"Filter", 0x70},     {"LoFi", 0x70},     {"Stereo", 0x70},
    {"Distortion", 0x60},     {"SendLevels", 0x50}, {nullptr, 0},     {nullptr, 0},       {"Phaser", 0x50},
    {"Flanger", 0x50},        {"Chorus", 0x50},     {"Reverb", 0x50}, {"Delay", 0x50},    {"VOV", 0x50},
    {"Gainer", 0x50},
};
// Taken from the table itself, so the range test in ChildOf follows when a type is appended.
constexpr int32_t CHILD_COUNT = static_cast<int32_t>(sizeof(CHILDREN) / sizeof(CHILDREN[0]));

// Returns null for a negative id, an id past the table's end and an id whose tag is null. With 21
// entries, id 2 gives the compressor's entry, id 12 gives null because of its empty tag, and id 21
// gives null because of the range. The pointer leads into a constant table and stays valid.
const ChildInfo* ChildOf(EffectType type) noexcept
{
    const auto id = static_cast<int32_t>(type);
    return id >= 0 && id < CHILD_COUNT && CHILDREN[id].tag != nullptr ? &CHILDREN[id] : nullptr;
}

// ---- Send levels ------------------------------------------------------------------------

void WriteSendLevels(const SendLevelsParams& block, FileStream& stream, int32_t level)
{
    WriteXmlVersionTag(stream, level, "SendLevels", 0x50, false);
    // One line for each send, zero or not, named level_0 upward. The 23 significant digits are
    // more than the 9 a float needs to come back unchanged.
    for (int32_t i = 0; i < SendLevelsParams::SENDS; ++i)
        WriteXmlLine(stream, level + 1, "<V name=\"level_%d\" value=\"%.23g\"/>", i,
                     static_cast<double>(block.level[i]));
    WriteXmlEndTag(stream, level, "SendLevels");
}

// The send number is taken from the key itself, so the lines may come in any order or be
// incomplete; sends without a line keep their level.
int32_t ReadSendLevels(SendLevelsParams& block, const ParameterSource& list)
{
    return ApplyXmlEntries(list, block.version, [&block](const char* name, const char* value) {
        int32_t index = 0;
        // The limit SENDS is passed to the matcher because index goes straight into the level
        // array afterwards.
        if (!MatchIndexedXmlKey(name, "level_", "", 0, SendLevelsParams::SENDS, index))
            return false;
        block.level[index] = ReadXmlFloat(value);
        return true;
    });
}

// ---- Filter --------------------------------------------------------------------------------

// Filter model words by id; ids 0, 1, 5, 18, 20 and 21 have none.
constexpr const char* FILTER_WORDS[] = {
    nullptr,   nullptr,   "lp1pole", "hp1pole", "bp2pole", nullptr,   "lp2pole",   "hp2pole", "lp4pole",
    "hp4pole", "bp4pole", "br4pole", "lp6pole", "phaser",  "vowelA",  "vowelB",    "brindle", "ladder",
    nullptr,   "versatile", nullptr, nullptr,   "eq1band", "eq2band", "eq3band",
};
// Position of "versatile" in FILTER_WORDS; it must move along if the word does.
constexpr int32_t VERSATILE = 19;
// Position of "eq1band". WriteFilter takes each id from here on as an equalizer and derives the
// band count from the distance, so the eq words must stay last and in order of their bands.
constexpr int32_t FIRST_EQ = 22;

using Fi = FilterParams;
constexpr BlockKey<Fi> FILTER_MAIN_KEYS[] = {Real("cutoff", &Fi::cutoff), Real("resonance", &Fi::resonance)};
// The keys only the versatile filter writes. WriteFilter passes the number of entries, 11, as a
// literal, so a key added here must be counted there.
constexpr BlockKey<Fi> FILTER_STAGE_KEYS[] = {
    Real("shiftB", &Fi::shiftB), Real("shiftC", &Fi::shiftC), Real("resB", &Fi::resB), Real("resC", &Fi::resC),
    Real("typeA", &Fi::typeA),   Real("typeB", &Fi::typeB),   Real("typeC", &Fi::typeC), Real("bypA", &Fi::bypA),
    Real("bypB", &Fi::bypB),     Real("bypC", &Fi::bypC),     Real("gain", &Fi::gain)};
// Grouped by band, three keys each, so that the first 3 * n entries are exactly the keys of an
// equalizer with n bands.
constexpr BlockKey<Fi> FILTER_BAND_KEYS[] = {
    Real("freq_1", &Fi::freq_1), Real("bandWidth_1", &Fi::bandWidth_1), Real("gain_1", &Fi::gain_1),
    Real("freq_2", &Fi::freq_2), Real("bandWidth_2", &Fi::bandWidth_2), Real("gain_2", &Fi::gain_2),
    Real("freq_3", &Fi::freq_3), Real("bandWidth_3", &Fi::bandWidth_3), Real("gain_3", &Fi::gain_3)};

// Follows only the real member and does not look at the form, so it may be used only with tables
// made up of Real entries, as the three filter tables are.
template <typename Block, size_t N>
bool ApplyFloatKey(Block& block, const BlockKey<Block> (&keys)[N], const char* name, const char* value)
{
    for (const BlockKey<Block>& key : keys)
        if (Is(name, key.name))
        {
            block.*key.real = ReadXmlFloat(value);
            return true;
        }
    return false;
}

// Takes a pointer and a count instead of the whole array, because an equalizer writes just the
// front part of its table. The count must not exceed the table, and the entries must be Real ones.
void WriteFloatKeys(const FilterParams& block, const BlockKey<Fi>* keys, int32_t count, FileStream& stream,
                    int32_t level)
{
    for (int32_t i = 0; i < count; ++i)
        WriteXmlValueFloat(stream, level, keys[i].name, block.*keys[i].real);
}

// Writes the keys the subtype uses: cutoff and resonance below 22, the stage keys as well for 19,
// and only band keys from 22 on. So "lp2pole" gives 2 values, "versatile" 2 + 11 = 13 and
// "eq2band" 6.
int32_t WriteFilter(const FilterParams& block, FileStream& stream, int32_t level)
{
    const char* word = GetFilterTypeWord(block.subtype);
    // Tested before the opening tag, so a filter id without a word leaves the stream untouched and
    // 0 tells the caller that no child was written.
    if (word == nullptr)
        return 0;
    WriteXmlTypedTag(stream, level, "Filter", word, 0x70);
    if (block.subtype < FIRST_EQ)
        WriteFloatKeys(block, FILTER_MAIN_KEYS, 2, stream, level + 1);
    if (block.subtype == VERSATILE)
        WriteFloatKeys(block, FILTER_STAGE_KEYS, 11, stream, level + 1);
    // Id 22 gives 3 * 1 = 3 keys, 23 gives 6 and 24 gives 9, which is the whole band table.
    if (block.subtype >= FIRST_EQ)
        WriteFloatKeys(block, FILTER_BAND_KEYS, 3 * (block.subtype - FIRST_EQ + 1), stream, level + 1);
    WriteXmlEndTag(stream, level, "Filter");
    return 1;
}

// Takes any filter key whatever the type, since "type" may come after the values it belongs to.
// Values the subtype does not use are stored as well, but WriteFilter will not write them again.
int32_t ReadFilter(FilterParams& block, const ParameterSource& list)
{
    return ApplyXmlEntries(list, block.version, [&block](const char* name, const char* value) {
        if (Is(name, "type"))
        {
            // An unknown type word is refused and leaves the earlier subtype in place, while the
            // other keys of the list are still applied.
            const int32_t id = FindXmlWord(FILTER_WORDS, value);
            if (id < 0)
                return false;
            block.subtype = id;
            return true;
        }
        // The three tables have no name in common, so the order of the tests does not affect the
        // result; the first match ends the search.
        return ApplyFloatKey(block, FILTER_MAIN_KEYS, name, value) ||
               ApplyFloatKey(block, FILTER_BAND_KEYS, name, value) ||
               ApplyFloatKey(block, FILTER_STAGE_KEYS, name, value);
    });
}

// ---- Surround panner ---------------------------------------------------------------------

constexpr const char* VOLUME_ALGORITHMS[] = {"volume_algorithm_const_power", "volume_algorithm_sinusoid",
                                             "volume_algorithm_logarithmic"};

using S = SurroundPannerParams;
// Used by both WritePanner and ReadPanner. The point counts and the preset number are not in it:
// they are integers, a kind the table has no form for, and the counts must also be limited on
// reading.
constexpr BlockKey<S> PANNER_LEVEL_KEYS[] = {Real("lfeXOverFreq", &S::lfeXOverFreq), Real("lfeVolume", &S::lfeVolume),
                                             Real("size", &S::size),
                                             Real("divergence", &S::divergence),
                                             Real("amountAir", &S::amountAir),
                                             Real("amountDelay", &S::amountDelay),
                                             Real("amountDoppler", &S::amountDoppler),
                                             Word("volumeAlgorithm", &S::volumeAlgorithm, VOLUME_ALGORITHMS),
                                             Flag("useSpeakerDelays", &S::useSpeakerDelays),
                                             Flag("useAirAbsorption", &S::useAirAbsorption),
                                             Flag("useDopplerEffect", &S::useDopplerEffect),
                                             Real("offsetDistance", &S::offsetDistance),
                                             Real("offsetAzimuth", &S::offsetAzimuth),
                                             Real("offsetX", &S::offsetX),
                                             Real("offsetY", &S::offsetY)};

// Writes three lines per point in use. With the prefix "spk_", the first point becomes spk_00_x,
// spk_00_y and spk_00_role; the two-digit number is what ApplyPointKey looks for again.
void WritePoints(const SpeakerSetup& setup, const char* prefix, FileStream& stream, int32_t level)
{
    for (int32_t i = 0; i < setup.CountInUse(); ++i)
    {
        const Speaker& point = setup.speakers[i];
        WriteXmlLine(stream, level, "<V name=\"%s%02d_x\" value=\"%.23g\"/>", prefix, i, static_cast<double>(point.x));
        WriteXmlLine(stream, level, "<V name=\"%s%02d_y\" value=\"%.23g\"/>", prefix, i, static_cast<double>(point.y));
        WriteXmlLine(stream, level, "<V name=\"%s%02d_role\" value=\"%d\"/>", prefix, i, point.role);
    }
}

// A "spk_NN_..." or "src_NN_..." key: x, y, and role under both its names.
bool ApplyPointKey(SpeakerSetup& setup, const char* prefix, const char* name, const char* value)
{
    // Set by whichever match succeeds. CAPACITY is the limit given to each match, because the
    // index is used on the fixed speakers array without another test.
    int32_t index = 0;
    Speaker* point = nullptr;
    if (MatchIndexedXmlKey(name, prefix, "_x", 2, SpeakerSetup::CAPACITY, index))
        setup.speakers[index].x = ReadXmlFloat(value);
    else if (MatchIndexedXmlKey(name, prefix, "_y", 2, SpeakerSetup::CAPACITY, index))
        setup.speakers[index].y = ReadXmlFloat(value);
    else if (MatchIndexedXmlKey(name, prefix, "_role", 2, SpeakerSetup::CAPACITY, index) ||
             MatchIndexedXmlKey(name, prefix, "_flags", 2, SpeakerSetup::CAPACITY, index))
        point = &setup.speakers[index];
    else
        return false;
    // Only the two role spellings set the pointer; x and y have been stored by now. The role keeps
    // the low 8 bits of the number, so 257 would be stored as 1.
    if (point != nullptr)
        point->role = static_cast<uint8_t>(ReadXmlInt(value));
    return true;
}

// Brings a point count from the list into 0..CAPACITY, so that -3 becomes 0 and a number above
// CAPACITY becomes CAPACITY. The count describes an array of fixed size, so it must not be stored
// as read.
int32_t LimitedCount(const char* value) noexcept
{
    const int32_t count = ReadXmlInt(value);
    return count < 0 ? 0 : count > SpeakerSetup::CAPACITY ? SpeakerSetup::CAPACITY : count;
}

// Writes the points, then their counts, then the table's keys and the preset number. The points
// need not follow their counts, because ReadPanner stores a point by the index in its key and not
// by the count read so far.
void WritePanner(const SurroundPannerParams& block, FileStream& stream, int32_t level)
{
    WriteXmlVersionTag(stream, level, "SurroundPanner", 0x60, false);
    const int32_t inner = level + 1;
    WritePoints(block.speakers, "spk_", stream, inner);
    WritePoints(block.sources, "src_", stream, inner);
    WriteXmlValueInt(stream, inner, "numSpk", block.speakers.CountInUse());
    WriteXmlValueInt(stream, inner, "numSrc", block.sources.CountInUse());
    for (const BlockKey<S>& key : PANNER_LEVEL_KEYS)
    {
        // The last branch stands for volumeAlgorithm, the only word key of the table; another word
        // key would need its own word table here and in ReadPanner. A number without a word leaves
        // the key out.
        if (key.form == KeyForm::FLOAT)
            WriteXmlValueFloat(stream, inner, key.name, block.*key.real);
        else if (key.form == KeyForm::FLAG)
            WriteXmlValueFlag(stream, inner, key.name, block.*key.flag);
        else if (const char* word = GetXmlWord(VOLUME_ALGORITHMS, block.volumeAlgorithm))
            WriteXmlValueText(stream, inner, key.name, word);
    }
    WriteXmlValueInt(stream, inner, "presetSpeakerSetup", block.presetSpeakerSetup);
    WriteXmlEndTag(stream, level, "SurroundPanner");
}

// Tries the indexed point keys first, then the counts and the preset number, then the table. The
// entries may come in any order, since each one touches only its own field and the layout waits
// until the end.
int32_t ReadPanner(SurroundPannerParams& block, const ParameterSource& list)
{
    const int32_t applied = ApplyXmlEntries(list, block.version, [&block](const char* name, const char* value) {
        if (ApplyPointKey(block.speakers, "spk_", name, value) || ApplyPointKey(block.sources, "src_", name, value))
            return true;
        // Sets only the count. Points whose keys are present are stored even when their index lies
        // beyond it.
        if (Is(name, "numSpk"))
            block.speakers.count = LimitedCount(value);
        else if (Is(name, "numSrc"))
            block.sources.count = LimitedCount(value);
        else if (Is(name, "presetSpeakerSetup"))
            block.presetSpeakerSetup = ReadXmlInt(value);
        else
        {
            for (const BlockKey<S>& key : PANNER_LEVEL_KEYS)
            {
                if (!Is(name, key.name))
                    continue;
                if (key.form == KeyForm::FLOAT)
                    block.*key.real = ReadXmlFloat(value);
                else if (key.form == KeyForm::FLAG)
                    block.*key.flag = ReadXmlFlag(value);
                else
                {
                    const int32_t found = FindXmlWord(VOLUME_ALGORITHMS, value);
                    // Leaves volumeAlgorithm as it was and reports the pair as not taken.
                    if (found < 0)
                        return false;
                    block.volumeAlgorithm = found;
                }
                return true;
            }
            return false;
        }
        return true;
    });
    // Must come after the whole list: the preset number may stand before or after the speaker
    // points, and the layout call works on the same speakers object. It also runs when the key is
    // missing, with the number the block already held. The sources are not touched.
    block.speakers.LoadLayout(block.presetSpeakerSetup);
    return applied;
}

// ---- Convolution ---------------------------------------------------------------------------

constexpr int32_t DEFAULT_BLOCK_SIZE = 256;
// Upper limit applied by ReadConvolution; the writer puts out the block's number as it is.
constexpr int32_t LARGEST_BLOCK_SIZE = 1024;

using V = ConvolutionParams;
// Holds float and flag keys only. The loops in WriteConvolution and ReadConvolution treat each
// entry that is not a float as a flag, so a word or note key would follow a null member pointer
// there.
constexpr BlockKey<V> CONVOLUTION_LEVEL_KEYS[] = {Real("preDelay", &V::preDelay),
                                                  Real("lengthRatio_ER", &V::lengthRatio_ER),
                                                  Real("freqHighPass_ER", &V::freqHighPass_ER),
                                                  Real("freqLowPass_ER", &V::freqLowPass_ER),
                                                  Real("lengthRatio_LR", &V::lengthRatio_LR),
                                                  Real("freqHighPass_LR", &V::freqHighPass_LR),
                                                  Real("freqLowPass_LR", &V::freqLowPass_LR),
                                                  Real("er_lr_XPoint", &V::er_lr_XPoint),
                                                  Flag("reverse", &V::reverse),
                                                  Flag("autoGain", &V::autoGain),
                                                  Flag("preserveLengthIR", &V::preserveLengthIR),
                                                  Flag("bypassLatencyCompensation", &V::bypassLatencyCompensation),
                                                  Flag("envActive", &V::envActive)};

// Whether a file name may be placed into the collecting folder: not empty,
// not "." or "..", no separator.
bool IsPlainFileName(const Path& name)
{
    // A path of several components, or of none, is turned down without looking at any name.
    const char16_t* text = name.GetComponentCount() == 1 ? name.GetComponentName(0) : nullptr;
    if (text == nullptr)
        return false;
    const std::u16string word(text);
    // Appended to a folder, "." would name the folder itself and ".." its parent, not a file
    // within it.
    if (word.empty() || word == u"." || word == u"..")
        return false;
    // Both separators are refused on any platform: "a\b" may be one valid name on one system and a
    // folder with a file on another.
    return word.find_first_of(u"/\\") == std::u16string::npos;
}

// The file path depends on saveMode and base and is escaped as text; the rest of the block is
// written as it stands. The record itself is not changed, even when the stored path differs from
// irFile.
void WriteConvolution(const ConvolutionParams& block, FileStream& stream, int32_t level, int32_t saveMode,
                      const Path& base)
{
    WriteXmlVersionTag(stream, level, "VOV", 0x50, false);
    const int32_t inner = level + 1;
    WriteXmlValueEscaped(stream, inner, "irFile", GetStoredIrPath(block, saveMode, base).Serialize());
    WriteXmlValueFloat(stream, inner, "sampleRateDecFactor", block.sampleRateDecFactor);
    WriteXmlValueInt(stream, inner, "convolutionBlockSize", block.convolutionBlockSize);
    for (const BlockKey<V>& key : CONVOLUTION_LEVEL_KEYS)
    {
        if (key.form == KeyForm::FLOAT)
            WriteXmlValueFloat(stream, inner, key.name, block.*key.real);
        else
            WriteXmlValueFlag(stream, inner, key.name, block.*key.flag);
    }
    // Time and level of a point are written as a pair of lines with the same number, but they are
    // read as independent keys.
    for (int32_t i = 0; i < ConvolutionParams::ENVELOPE_POINTS; ++i)
    {
        WriteXmlLine(stream, inner, "<V name=\"envTime_%d\" value=\"%.23g\"/>", i,
                     static_cast<double>(block.envTime[i]));
        WriteXmlLine(stream, inner, "<V name=\"envLevel_%d\" value=\"%.23g\"/>", i,
                     static_cast<double>(block.envLevel[i]));
    }
    WriteXmlEndTag(stream, level, "VOV");
}

// Applies the list first, then resolves the file path and limits the block size, as both need the
// last value given. Entries may come in any order.
int32_t ReadConvolution(ConvolutionParams& block, const ParameterSource& list, const Path& base)
{
    // Only points at the value's text, which is used after the entries have been gone through, so
    // the list must keep its texts until this method returns. With the key given twice, the later
    // one counts.
    const char* fileText = nullptr;
    const int32_t applied = ApplyXmlEntries(list, block.version, [&](const char* name, const char* value) {
        int32_t index = 0;
        if (Is(name, "irFile"))
            fileText = value;
        else if (Is(name, "sampleRateDecFactor"))
            block.sampleRateDecFactor = ReadXmlFloat(value);
        else if (Is(name, "convolutionBlockSize"))
            block.convolutionBlockSize = ReadXmlInt(value);
        else if (MatchIndexedXmlKey(name, "envTime_", "", 0, ConvolutionParams::ENVELOPE_POINTS, index))
            block.envTime[index] = ReadXmlFloat(value);
        else if (MatchIndexedXmlKey(name, "envLevel_", "", 0, ConvolutionParams::ENVELOPE_POINTS, index))
            block.envLevel[index] = ReadXmlFloat(value);
        else
        {
            for (const BlockKey<V>& key : CONVOLUTION_LEVEL_KEYS)
            {
                if (!Is(name, key.name))
                    continue;
                if (key.form == KeyForm::FLOAT)
                    block.*key.real = ReadXmlFloat(value);
                else
                    block.*key.flag = ReadXmlFlag(value);
                return true;
            }
            return false;
        }
        return true;
    });
    // Without an irFile key the block keeps the path it had, which is not resolved against base
    // again.
    if (fileText != nullptr)
    {
        block.irFile.Deserialize(String(fileText));
        // An empty path stays empty and means no file; resolving it would turn it into a location
        // derived from base.
        if (!block.irFile.IsEmpty())
        {
            block.irFile.MakeAbsolute(base);
            block.irFile.Normalize();
        }
    }
    // Runs even if the key was missing. A negative size becomes 256 and one of 1024 or more
    // becomes 1024; 0 to 1023 stay unchanged, whether or not they are powers of two. So -1 gives
    // 256, 300 stays 300 and 4096 gives 1024.
    if (block.convolutionBlockSize < 0)
        block.convolutionBlockSize = DEFAULT_BLOCK_SIZE;
    else if (block.convolutionBlockSize >= LARGEST_BLOCK_SIZE)
        block.convolutionBlockSize = LARGEST_BLOCK_SIZE;
    return applied;
}
} // namespace

// Null for a type without a child. The text is a constant of the table, so the caller must not
// free it.
const char* GetEffectChildTag(EffectType type) noexcept
{
    const ChildInfo* child = ChildOf(type);
    return child != nullptr ? child->tag : nullptr;
}

const char* GetFilterTypeWord(int32_t filterId) noexcept
{
    return GetXmlWord(FILTER_WORDS, filterId);
}

// Makes the same two tests as the writer: the type has an entry in CHILDREN and, for a filter, the
// subtype has a word. Keep them in step with WriteEffectChild, so that a true answer here is
// followed by a 1 from there.
bool IsEffectWritable(const EffectSlotParams& record) noexcept
{
    if (ChildOf(record.type) == nullptr)
        return false;
    return record.type != EffectType::FILTER || GetFilterTypeWord(record.filter.subtype) != nullptr;
}

// Works out the path text to store for the chosen mode; it copies no file and changes neither the
// block nor base. An empty path is the answer when the mode is unknown or the name cannot be
// collected.
Path GetStoredIrPath(const ConvolutionParams& convolution, int32_t saveMode, const Path& base)
{
    // The save path takes precedence in the relative and collected modes, with irFile standing in
    // when it is empty. AS_STORED returns irFile without looking at the save path.
    const Path& source = convolution.irSavePath.IsEmpty() ? convolution.irFile : convolution.irSavePath;
    switch (static_cast<IrSaveMode>(saveMode))
    {
    case IrSaveMode::AS_STORED:
        return convolution.irFile;
    case IrSaveMode::RELATIVE:
    {
        // A copy, since MakeRelative changes the path it is called on and source refers to the
        // block's own.
        Path relative = source;
        relative.MakeRelative(base);
        return relative;
    }
    case IrSaveMode::COLLECTED:
    {
        const Path name = source.GetName();
        if (!IsPlainFileName(name))
            return Path();
        // base may name the file being saved or a folder. For a base file /a/b.x and a source
        // /c/hall.wav the result is /a/IR Samples/hall.wav.
        Path collected = base.IsFile() ? base.GetFolder() : base;
        PathComponent folder;
        folder.kind = PathComponentKind::Folder;
        folder.name = u"IR Samples";
        collected.AppendComponent(folder);
        // If the name cannot be appended, an empty path is returned, not the bare folder, which
        // would look like a stored file.
        if (!collected.Append(name))
            return Path();
        return collected;
    }
    default:
        return Path();
    }
}

// Returns 1 when an element was written and 0 when nothing was. saveMode and base matter only to
// the convolution. A new effect type needs an entry in CHILDREN, a case here and one in
// ReadEffectChild.
int32_t WriteEffectChild(const EffectSlotParams& record, FileStream& stream, int32_t level, int32_t saveMode,
                         const Path& base)
{
    const ChildInfo* child = ChildOf(record.type);
    if (child == nullptr)
        return 0;
    switch (record.type)
    {
    case EffectType::COMPRESSOR:
        WriteBlock(record.compressor, COMPRESSOR_KEYS, stream, level, child->tag, child->version);
        break;
    case EffectType::LIMITER:
        WriteBlock(record.limiter, LIMITER_KEYS, stream, level, child->tag, child->version);
        break;
    case EffectType::INVERTER:
        WriteBlock(record.inverter, INVERTER_KEYS, stream, level, child->tag, child->version);
        break;
    case EffectType::SURROUND_PANNER:
        WritePanner(record.surroundPanner, stream, level);
        break;
    case EffectType::SHAPER:
        WriteBlock(record.shaper, SHAPER_KEYS, stream, level, child->tag, child->version);
        break;
    case EffectType::FILTER:
        // Passes the filter's own result on, because a filter type has an entry in CHILDREN but
        // may still have a subtype without a word.
        return WriteFilter(record.filter, stream, level);
    case EffectType::LOFI:
        WriteBlock(record.lofi, LOFI_KEYS, stream, level, child->tag, child->version);
        break;
    case EffectType::STEREO:
        WriteBlock(record.stereo, STEREO_KEYS, stream, level, child->tag, child->version);
        break;
    case EffectType::DISTORTION:
        WriteBlock(record.distortion, DISTORTION_KEYS, stream, level, child->tag, child->version);
        break;
    case EffectType::SEND_LEVELS:
        WriteSendLevels(record.sendLevels, stream, level);
        break;
    case EffectType::PHASER:
        WriteBlock(record.phaser, PHASER_KEYS, stream, level, child->tag, child->version);
        break;
    case EffectType::FLANGER:
        WriteBlock(record.flanger, FLANGER_KEYS, stream, level, child->tag, child->version);
        break;
    case EffectType::CHORUS:
        WriteBlock(record.chorus, CHORUS_KEYS, stream, level, child->tag, child->version);
        break;
    case EffectType::REVERB:
        WriteBlock(record.reverb, REVERB_KEYS, stream, level, child->tag, child->version);
        break;
    case EffectType::DELAY:
        WriteBlock(record.delay, DELAY_KEYS, stream, level, child->tag, child->version);
        break;
    case EffectType::CONVOLUTION:
        WriteConvolution(record.convolution, stream, level, saveMode, base);
        break;
    case EffectType::GAINER:
        WriteBlock(record.gainer, GAINER_KEYS, stream, level, child->tag, child->version);
        break;
    default:
        // Reached by a type that has an entry in CHILDREN but no case here; nothing has been
        // written by then.
        return 0;
    }
    return 1;
}

// Chooses the block by the type argument; record.type is neither read nor set, so the caller must
// see to it that the two agree. The result is that of the block's reader, or 0 with the record
// untouched for a type without a case. Only the convolution uses base, to make its file path
// absolute.
int32_t ReadEffectChild(EffectSlotParams& record, EffectType type, const ParameterSource& list, const Path& base)
{
    switch (type)
    {
    case EffectType::COMPRESSOR:
        return ReadBlock(record.compressor, COMPRESSOR_KEYS, list);
    case EffectType::LIMITER:
        return ReadBlock(record.limiter, LIMITER_KEYS, list);
    case EffectType::INVERTER:
        return ReadBlock(record.inverter, INVERTER_KEYS, list);
    case EffectType::SURROUND_PANNER:
        return ReadPanner(record.surroundPanner, list);
    case EffectType::SHAPER:
        return ReadBlock(record.shaper, SHAPER_KEYS, list);
    case EffectType::FILTER:
        return ReadFilter(record.filter, list);
    case EffectType::LOFI:
        return ReadBlock(record.lofi, LOFI_KEYS, list);
    case EffectType::STEREO:
        return ReadBlock(record.stereo, STEREO_KEYS, list);
    case EffectType::DISTORTION:
        return ReadBlock(record.distortion, DISTORTION_KEYS, list);
    case EffectType::SEND_LEVELS:
        return ReadSendLevels(record.sendLevels, list);
    case EffectType::PHASER:
        return ReadBlock(record.phaser, PHASER_KEYS, list);
    case EffectType::FLANGER:
        return ReadBlock(record.flanger, FLANGER_KEYS, list);
    case EffectType::CHORUS:
        return ReadBlock(record.chorus, CHORUS_KEYS, list);
    case EffectType::REVERB:
        return ReadBlock(record.reverb, REVERB_KEYS, list);
    case EffectType::DELAY:
        return ReadBlock(record.delay, DELAY_KEYS, list);
    case EffectType::CONVOLUTION:
        return ReadConvolution(record.convolution, list, base);
    case EffectType::GAINER:
        return ReadBlock(record.gainer, GAINER_KEYS, list);
    default:
        return 0;
    }
}
