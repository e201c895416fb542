/*
 * Writes the source text of the General MIDI scripts: one for the instruments and kits, and three
 * for the multi, which handle the master effects and notes, patch loading with MIDI filters, and
 * the main equaliser. Nothing runs here; the functions join statements, preset tables and file
 * names in string streams and return the text. Statements that send a control's value to the
 * engine are built by one string or lambda, shared by start-up code and callbacks, so both
 * calculate alike. Start-up order matters: defaults are set first, saved values are read over
 * them, and only then are control values sent to the engine.
 */
#include "tools/gmcontent/GMScripts.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace gmcontent
{
namespace
{
// Counted in bytes. A longer name is refused by Quotable, so the load script gets no entry for it.
constexpr size_t NAME_LIMIT = 200;

// Ten octaves from 2^4.4285 Hz (about 21.5 Hz): the span over which the
// equaliser page draws its response and places its point markers.
constexpr double DISPLAY_LOW_LOG2 = 4.4285;
// The span ends at 2^14.4285 Hz, about 22 kHz, which lies above EQ_FREQ_HIGH. The equaliser's
// frequency statements therefore have to cap their value near the top of the knob.
constexpr double DISPLAY_OCTAVES = 10.0;
// The equaliser's frequency parameters: logarithmic from 20 Hz to 20 kHz.
constexpr double EQ_FREQ_LOW = 20.0;
constexpr double EQ_FREQ_HIGH = 20000.0;

// Whether the name can stand inside a script's string literal as it is.
bool Quotable(const std::string& name)
{
    // An empty name counts as not quotable, which is how a program without a file stays marked as
    // missing in the load script.
    if (name.empty() || name.size() > NAME_LIMIT)
        return false;
    // The cast to unsigned char matters: where char is signed, the bytes of a UTF-8 name above
    // 0x7F would be negative and would fail the test for control characters.
    return std::none_of(name.begin(), name.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return c == '"' || c == '\\' || u < 0x20 || u == 0x7F;
    });
}

// A knob position 0..1000 over the page's ten octaves.
int32_t FrequencyKnob(double hertz)
{
    // Example: 1000 Hz has log2 9.9658, less 4.4285 is 5.5373 octaves, a tenth of that is 0.5537,
    // and the knob stands at 554.
    const double n = (std::log2(hertz) - DISPLAY_LOW_LOG2) / DISPLAY_OCTAVES;
    // Frequencies outside the page's span land on the nearest end, so the result stays within the
    // knob's 0..1000.
    return static_cast<int32_t>(std::lround(std::clamp(n, 0.0, 1.0) * 1000.0));
}

// The velocity curves of the "VelocityCurve" menu: out = 127 x (v / 127)^g,
// at least 1, for "Soft 3" .. "Hard 3" ("Medium" is g = 1).
constexpr double CURVE_EXPONENTS[7] = {0.45, 0.6, 0.8, 1.0, 1.25, 1.6, 2.1};
// In the order of CURVE_EXPONENTS. The menu value is the index into both and is saved with the
// multi, so moving an entry changes what a saved multi selects.
constexpr const char* CURVE_NAMES[7] = {"Soft 3", "Soft 2", "Soft 1", "Medium", "Hard 1", "Hard 2", "Hard 3"};
// Index of the exponent 1.0, which gives back the velocity it gets. With this curve and no
// transposition the note handler leaves notes as they came.
constexpr int32_t MEDIUM_CURVE = 3;

// Builds one row of 128 velocities per curve, one after the other, 896 entries in all. The script
// finds an entry at curve x 128 + velocity, so the row length and the row order are fixed by that
// formula.
std::vector<int32_t> CurveTable()
{
    std::vector<int32_t> table;
    table.reserve(7 * 128);
    for (double g : CURVE_EXPONENTS)
        for (int32_t v = 0; v < 128; ++v)
        {
            // Example for velocity 64: exponent 0.45 gives 93, exponent 1 gives 64 and exponent
            // 2.1 gives 30.
            const double out = v == 0 ? 0.0 : 127.0 * std::pow(v / 127.0, g);
            // The lower limit of 1 keeps a soft note a note: with exponent 2.1 velocity 1 would
            // round to 0, and a note-on with velocity 0 means note-off in MIDI. Only velocity 0
            // itself maps to 0.
            table.push_back(v == 0 ? 0 : std::clamp(static_cast<int32_t>(std::lround(out)), 1, 127));
        }
    return table;
}

// Writes a script array filled with count values starting at values[from]. The range from .. from
// + count - 1 must lie inside values, as it is not checked. Callers pass a count of at least 1
// where the list could be empty, see the placeholder for the kit programs.
void ArrayDeclaration(std::ostringstream& s, const char* name, const std::vector<int32_t>& values, size_t from,
                      size_t count)
{
    s << "declare " << name << "[" << count << "] := (";
    for (size_t i = 0; i < count; ++i)
    {
        // Sixteen values stand on a line. Before value 16, 32 and so on the script's continuation
        // mark "..." is written, because a statement otherwise ends with its line.
        if (i != 0)
            s << (i % 16 == 0 ? ", ...\n    " : ", ");
        s << values[from + i];
    }
    s << ")\n";
}

// A control that keeps the value saved with the multi, then goes to the
// engine (the statements in apply).
void Persist(std::ostringstream& s, const char* variable)
{
    // The place of these two lines in the start-up code counts: an assignment after the read would
    // overwrite the saved value, and engine calls before it would send the default. Arrays are
    // kept the same way as single variables.
    s << "make_persistent(" << variable << ")\n_read_persistent_var(" << variable << ")\n";
}

// ---------------------------------------------------------------------------
// Master Control

struct Preset
{
    const char* name;
    // Value for the first knob that PresetSelect is given, for instance $C_Rate for the chorus.
    int32_t a;
    // Value for the second one, which can be a plain script variable such as $mc_predelay.
    int32_t b;
};

// Chorus presets: rate and depth (knob 0..100). In this and the two tables below the position of a
// row is the menu value that gets saved, so a new row in the middle would shift the meaning of
// saved multis.
constexpr Preset CHORUS_TYPES[] = {{"Chorus 1", 30, 25}, {"Chorus 2", 35, 40}, {"Chorus 3", 45, 50},
                                   {"Chorus 4", 25, 70}, {"Slow Chorus", 15, 60}, {"Fast Chorus", 60, 30}};
// Reverb presets: size (R_Time) and pre-delay (parameter value 0..100).
constexpr Preset REVERB_TYPES[] = {{"Room 1", 30, 5},  {"Room 2", 40, 10}, {"Room 3", 50, 15},
                                   {"Hall 1", 65, 25}, {"Hall 2", 80, 30}, {"Plate", 55, 5}};
// Limiter presets: input gain and release (knob 0..100).
constexpr Preset LIMITER_TYPES[] = {{"Soft", 50, 80}, {"Normal", 58, 64}, {"Hard", 70, 45}, {"Maximiser", 80, 30}};

// The names go between quotes without escaping, so they must not contain a quote or a backslash.
// The value of each item is its index.
void MenuItems(std::ostringstream& s, const char* menu, const char* const* names, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        s << "add_menu_item(" << menu << ", \"" << names[i] << "\", " << i << ")\n";
}

// Numbers the items by their place in the table. PresetSelect uses the same numbers for its cases,
// so a menu and its select must be given the same table.
template <size_t N> void PresetMenu(std::ostringstream& s, const char* menu, const Preset (&presets)[N])
{
    for (size_t i = 0; i < N; ++i)
        s << "add_menu_item(" << menu << ", \"" << presets[i].name << "\", " << i << ")\n";
}

// Sets two knobs from the preset the menu selects.
template <size_t N>
void PresetSelect(std::ostringstream& s, const char* menu, const Preset (&presets)[N], const char* first,
                  const char* second)
{
    // A null name for first or second leaves that value out of each case, for presets that set one
    // knob only.
    s << "select (" << menu << ")\n";
    for (size_t i = 0; i < N; ++i)
    {
        s << "case " << i << "\n";
        if (first != nullptr)
            s << first << " := " << presets[i].a << "\n";
        if (second != nullptr)
            s << second << " := " << presets[i].b << "\n";
    }
    s << "end select\n";
}

// Puts the script together in three parts: the start-up code with the controls and their saved
// values, the MIDI handler that transposes notes and bends velocities, and one callback per
// control. The strings made first are pieces of script text that the parts share.
std::string MasterControlSource()
{
    // The end of a _set_engine_par_m call: after the value come the output, the insert slot and
    // the way the output is addressed. The statements below supply the beginning up to the value,
    // so each of them must end in an expression that this text can follow.
    const std::string reverb = ", " + std::to_string(REVERB_OUTPUT_ID) + ", " +
                               std::to_string(RETURN_EFFECT_INSERT) + ", 1)\n"; // by output id
    const std::string chorus = ", " + std::to_string(CHORUS_OUTPUT_ID) + ", " +
                               std::to_string(RETURN_EFFECT_INSERT) + ", 1)\n";
    const std::string limiter =
        ", " + std::to_string(MAIN_OUTPUT) + ", " + std::to_string(MAIN_LIMITER_INSERT) + ", 0)\n";

    // The statements that hand a control's value to the engine.
    const std::string applyVolume = "_set_engine_par_m($ENGINE_PAR_VOLUME, $Volume * 1000, -1, 0, 0)\n";
    // 400 cents over the master tune's range: 2500 parameter steps per cent.
    const std::string applyTuning = "_set_engine_par_m($ENGINE_PAR_TUNE, 500000 + $Tuning * 25, -1, 0, 0)\n";
    // The button is 1 when the effect is on while the engine's parameter is 1 when it is bypassed,
    // hence 1 - $Chorus. The reverb and limiter buttons work the same way.
    const std::string applyChorus = "_set_engine_par_m($ENGINE_PAR_EFFECT_BYPASS, 1 - $Chorus" + chorus;
    // Knobs of 0..100 are multiplied by 10000 to fill the engine's 0..1000000; 30 becomes 300000.
    // The other effect knobs use the same factor.
    const std::string applyRate = "_set_engine_par_m($ENGINE_PAR_CH_SPEED, $C_Rate * 10000" + chorus;
    const std::string applyDepth = "_set_engine_par_m($ENGINE_PAR_CH_DEPTH, $C_Depth * 10000" + chorus;
    const std::string applyChorusReturn =
        "_set_engine_par_m($ENGINE_PAR_INSERT_EFFECT_OUTPUT_GAIN, $C_Return * 10000" + chorus;
    const std::string applyReverb = "_set_engine_par_m($ENGINE_PAR_EFFECT_BYPASS, 1 - $Reverb" + reverb;
    const std::string applyTime = "_set_engine_par_m($ENGINE_PAR_RV_SIZE, $R_Time * 10000" + reverb;
    // The pre-delay has no knob. Its value comes from the reverb type alone and sits in a script
    // variable with the range of a knob.
    const std::string applyPreDelay = "_set_engine_par_m($ENGINE_PAR_RV_PREDELAY, $mc_predelay * 10000" + reverb;
    const std::string applyReverbReturn =
        "_set_engine_par_m($ENGINE_PAR_INSERT_EFFECT_OUTPUT_GAIN, $R_Return * 10000" + reverb;
    // $Ba_Re has only the positions 0 and 1. The label is set together with the damping, so
    // running this at start-up also shows the right word for a saved position.
    const std::string applyColour = "if ($Ba_Re = 0)\n"
                                    "set_text($Ba_Re_label, \"Bright\")\n"
                                    "_set_engine_par_m($ENGINE_PAR_RV_DAMPING, 150000" +
                                    reverb +
                                    "else\n"
                                    "set_text($Ba_Re_label, \"Dark\")\n"
                                    "_set_engine_par_m($ENGINE_PAR_RV_DAMPING, 700000" +
                                    reverb + "end if\n";
    const std::string applyLimiter = "_set_engine_par_m($ENGINE_PAR_EFFECT_BYPASS, 1 - $Limiter" + limiter;
    const std::string applyInGain = "_set_engine_par_m($ENGINE_PAR_LIM_IN_GAIN, $IN_Gain * 10000" + limiter;
    const std::string applyRelease = "_set_engine_par_m($ENGINE_PAR_LIM_RELEASE, $Release * 10000" + limiter;
    const std::string applyOutGain =
        "_set_engine_par_m($ENGINE_PAR_INSERT_EFFECT_OUTPUT_GAIN, $OUT_Gain * 10000" + limiter;

    const std::vector<int32_t> curves = CurveTable();
    std::ostringstream s;
    // $Tuning counts hundredths of a cent and moves in whole cents, from -100 to 99. Example: 9900
    // gives 500000 + 9900 x 25 = 747500, and the start-up code gets 9900 back with (747500 -
    // 500000) / 25.
    s << "{ Master Control: master volume, tuning, transposition and velocity curve;\n"
         "  the master chorus, reverb and limiter. }\n"
         "on init\n"
         "declare ui_knob $Volume(0, 1000, 10)\n"
         "declare ui_value_edit $Tuning(-10000, 9900, 100)\n"
         "declare ui_value_edit $Transp(-24, 24, 1)\n"
         "declare ui_menu $VelocityCurve\n"
         "declare ui_button $Chorus\n"
         "declare ui_menu $ChorusType\n"
         "declare ui_knob $C_Rate(0, 100, 1)\n"
         "declare ui_knob $C_Depth(0, 100, 1)\n"
         "declare ui_knob $C_Return(0, 100, 1)\n"
         "declare ui_button $Reverb\n"
         "declare ui_menu $ReverbType\n"
         "declare ui_knob $Ba_Re(0, 1, 1)\n"
         "declare ui_label $Ba_Re_label(1, 1)\n"
         "declare ui_knob $R_Time(0, 100, 1)\n"
         "declare ui_knob $R_Return(0, 100, 1)\n"
         "declare ui_button $Limiter\n"
         "declare ui_menu $LimiterType\n"
         "declare ui_knob $IN_Gain(0, 100, 1)\n"
         "declare ui_knob $Release(0, 100, 1)\n"
         "declare ui_knob $OUT_Gain(0, 100, 1)\n"
         "declare $mc_predelay\n"
         "declare $mc_cmd\n"
         "declare $mc_ch\n"
         "declare $mc_note\n"
         "declare $mc_index\n"
         "declare $mc_shift\n"
         "declare $mc_velocity\n"
         "declare $mc_out\n"
         "declare $mc_mark\n"
         "declare $mc_curve\n";
    // Velocities by curve: entry curve x 128 + velocity, over two arrays.
    ArrayDeclaration(s, "%mc_curve_a", curves, 0, 512);
    // The first array holds curves 0 to 3 and this one curves 4 to 6, 384 entries. The note
    // handler subtracts 512 before it reads here, so the split has to stay at 512 in both places.
    ArrayDeclaration(s, "%mc_curve_b", curves, 512, curves.size() - 512);
    // Per channel 1..16 and key what became of its last note-on: 0 passed
    // as it came, 1 dropped (transposed beyond the keys), 100 + shift
    // rewritten; the note-off follows it.
    for (int32_t k = 0; k < 4; ++k)
        s << "declare %mc_held" << k << "[512]\n";
    // The menu value is multiplied by 128 to find the row of the curve table, so the items must
    // stand in the table's order.
    MenuItems(s, "$VelocityCurve", CURVE_NAMES, 7);
    PresetMenu(s, "$ChorusType", CHORUS_TYPES);
    PresetMenu(s, "$ReverbType", REVERB_TYPES);
    PresetMenu(s, "$LimiterType", LIMITER_TYPES);
    // Volume and tuning are the engine's master values (the user's settings):
    // shown as they are, changed only by the controls.
    s << "$Volume := _get_engine_par_m($ENGINE_PAR_VOLUME, -1, 0, 0) / 1000\n"
         "$Tuning := (_get_engine_par_m($ENGINE_PAR_TUNE, -1, 0, 0) - 500000) / 25\n"
         "$VelocityCurve := "
      << MEDIUM_CURVE
      << "\n"
         "$Chorus := 1\n"
         "$Reverb := 1\n"
         "$Limiter := 1\n"
         "$ReverbType := 3\n"
         "$LimiterType := 1\n"
         "$C_Return := 50\n"
         "$R_Return := 50\n"
         "$OUT_Gain := 40\n";
    // Sets the knobs from the default types, here row 0, as $ChorusType has no assignment, and row
    // 3 "Hall 1" with 65 and 25 for the reverb. This has to come before the saved values are read;
    // afterwards it would throw away knobs the player had moved off their preset.
    PresetSelect(s, "$ChorusType", CHORUS_TYPES, "$C_Rate", "$C_Depth");
    PresetSelect(s, "$ReverbType", REVERB_TYPES, "$R_Time", "$mc_predelay");
    PresetSelect(s, "$LimiterType", LIMITER_TYPES, "$IN_Gain", "$Release");
    // $mc_predelay is in the list although it is no control: without it a saved multi would show
    // its own reverb type but start with the pre-delay of the default one. $Volume and $Tuning are
    // left out because the engine holds them.
    for (const char* name : {"$Transp", "$VelocityCurve", "$Chorus", "$ChorusType", "$C_Rate",
                             "$C_Depth", "$C_Return", "$Reverb", "$ReverbType", "$Ba_Re", "$R_Time", "$R_Return",
                             "$Limiter", "$LimiterType", "$IN_Gain", "$Release", "$OUT_Gain", "$mc_predelay"})
        Persist(s, name);
    // Sends the effect values after the saved ones are read. The volume and tuning statements are
    // not here, since those two were just taken from the engine.
    s << applyChorus << applyRate << applyDepth << applyChorusReturn << applyReverb
      << applyTime << applyPreDelay << applyReverbReturn << applyColour << applyLimiter << applyInGain
      << applyRelease << applyOutGain << "end on\n\n";

    // Notes of channels 1..16: transposition (not on the drum channel) and
    // the velocity curve. A note that changes is replaced by a new one.
    auto heldAccess = [&s](const char* statement) {
        // Wraps a statement in a select over the four held arrays and puts the right element in
        // place of the word HELD. The index is channel x 128 + key, at most 2047. Example: channel
        // 9, key 36 gives 1188, so array 2, element 164.
        s << "select ($mc_index / 512)\n";
        for (int32_t k = 0; k < 4; ++k)
        {
            std::string text = statement;
            const std::string array = "%mc_held" + std::to_string(k) + "[$mc_index mod 512]";
            // The search starts from the beginning after each replacement and ends only because
            // the inserted name is in lower case. An array name containing HELD in capitals would
            // make this loop endless.
            for (size_t at; (at = text.find("HELD")) != std::string::npos;)
                text.replace(at, 4, array);
            s << "case " << k << "\n" << text << "\n";
        }
        s << "end select\n";
    };
    // For a note-on the handler works out shift and velocity, and if either differs it drops the
    // message and sends a new one. Example: key 60 with $Transp 12 goes out as key 72 with mark
    // 112. Key 120 would become 132, so nothing goes out and the mark is 1. Channel 9 keeps its
    // keys, because they stand for drum sounds, but still gets the velocity curve.
    s << "on midi_in\n"
         "$mc_cmd := $MIDI_COMMAND\n"
         "$mc_ch := $MIDI_CHANNEL\n"
         "if (in_range($mc_ch, 0, 15) and ($mc_cmd = $MIDI_COMMAND_NOTE_ON or $mc_cmd = "
         "$MIDI_COMMAND_NOTE_OFF))\n"
         "$mc_note := $MIDI_BYTE_1\n"
         "$mc_index := $mc_ch * 128 + $mc_note\n"
         "if ($mc_cmd = $MIDI_COMMAND_NOTE_ON and $MIDI_BYTE_2 > 0)\n"
         "$mc_shift := $Transp\n"
         "if ($mc_ch = 9)\n"
         "$mc_shift := 0\n"
         "end if\n"
         "$mc_curve := $VelocityCurve * 128 + $MIDI_BYTE_2\n"
         "if ($mc_curve < 512)\n"
         "$mc_velocity := %mc_curve_a[$mc_curve]\n"
         "else\n"
         "$mc_velocity := %mc_curve_b[$mc_curve - 512]\n"
         "end if\n"
         "$mc_mark := 0\n"
         "if ($mc_shift # 0 or $mc_velocity # $MIDI_BYTE_2)\n"
         "ignore_midi\n"
         "$mc_out := $mc_note + $mc_shift\n"
         "$mc_mark := 1\n"
         "if (in_range($mc_out, 0, 127))\n"
         "$mc_mark := 100 + $mc_shift\n"
         "set_midi($mc_ch, $MIDI_COMMAND_NOTE_ON, $mc_out, $mc_velocity)\n"
         "end if\n"
         "end if\n";
    // The mark is stored for unchanged notes as well, as 0. Otherwise a mark left by an earlier
    // note on the same key could send the note-off to the wrong key.
    heldAccess("HELD := $mc_mark");
    // This branch takes note-offs and also note-ons with velocity 0, which mean the same. The
    // replacement keeps the command that came in.
    s << "else\n";
    // Reads the mark and clears it, so a second note-off for the key passes as it came.
    heldAccess("$mc_mark := HELD\nHELD := 0");
    // Uses the shift from the note-on, not the present $Transp, so a note still ends if the player
    // transposes while holding it: mark 112 on key 60 releases 72. The limit 76 is 100 - 24, the
    // lowest mark a rewritten note can have; widening the range of $Transp means changing it too.
    s << "if ($mc_mark = 1)\n"
         "ignore_midi\n"
         "end if\n"
         "if ($mc_mark >= 76)\n"
         "ignore_midi\n"
         "set_midi($mc_ch, $mc_cmd, $mc_note + $mc_mark - 100, $MIDI_BYTE_2)\n"
         "end if\n"
         "end if\n"
         "end if\n"
         "end on\n\n";

    auto callback = [&s](const char* control, const std::string& body) {
        s << "on ui_control(" << control << ")\n" << body << "end on\n\n";
    };
    // These two write to the engine's master values only when the player moves the control;
    // loading the multi leaves the user's settings alone.
    callback("$Volume", applyVolume);
    callback("$Tuning", applyTuning);
    callback("$Chorus", applyChorus);
    {
        // Choosing a type overwrites the two knobs and then sends both to the engine. The select
        // has to come first, as the sending statements read the knob variables.
        std::ostringstream body;
        PresetSelect(body, "$ChorusType", CHORUS_TYPES, "$C_Rate", "$C_Depth");
        callback("$ChorusType", body.str() + applyRate + applyDepth);
    }
    callback("$C_Rate", applyRate);
    callback("$C_Depth", applyDepth);
    callback("$C_Return", applyChorusReturn);
    callback("$Reverb", applyReverb);
    {
        std::ostringstream body;
        PresetSelect(body, "$ReverbType", REVERB_TYPES, "$R_Time", "$mc_predelay");
        callback("$ReverbType", body.str() + applyTime + applyPreDelay);
    }
    callback("$Ba_Re", applyColour);
    callback("$R_Time", applyTime);
    callback("$R_Return", applyReverbReturn);
    callback("$Limiter", applyLimiter);
    {
        std::ostringstream body;
        PresetSelect(body, "$LimiterType", LIMITER_TYPES, "$IN_Gain", "$Release");
        callback("$LimiterType", body.str() + applyInGain + applyRelease);
    }
    callback("$IN_Gain", applyInGain);
    callback("$Release", applyRelease);
    callback("$OUT_Gain", applyOutGain);
    return s.str();
}

// ---------------------------------------------------------------------------
// Load / MIDI-Filter

std::string LoadFilterSource(const GMContentNames& names)
{
    std::vector<std::pair<int32_t, std::string>> kits;
    // Kits with a program outside 1..128 or a name that cannot be quoted are dropped here, so the
    // arrays and $ld_kits below count only the ones that can be loaded.
    for (const auto& [program, file] : names.kits)
        if (program >= 1 && program <= 128 && Quotable(file))
            kits.emplace_back(program, file);
    // The script walks the kits in order and keeps the last one whose program is not above the
    // wanted one. That gives the highest fitting kit only if they are sorted upwards.
    std::sort(kits.begin(), kits.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });

    std::ostringstream s;
    // The program arrays have a fixed 128 elements, so names.programs must not hold more. The kit
    // array gets at least one element even without kits, to avoid declaring an array of size 0.
    s << "{ Load / MIDI-Filter: program changes and the player's choice load the\n"
         "  General MIDI instruments and drum kits; the MIDI receive filters. }\n"
         "on init\n"
         "declare ui_value_edit $Channel(1, 16, 1)\n"
         "declare ui_value_edit $Instr(1, 128, 1)\n"
         "declare ui_button $Load\n"
         "declare ui_button $PM_On_Off\n"
         "declare ui_button $Auto_Prg_C\n"
         "declare ui_button $Auto_Mixer_S\n"
         "declare ui_button $Program_C\n"
         "declare ui_button $Mixer_Setting\n"
         "declare ui_button $Perf_Setting\n"
         "declare ui_button $Sound_Setting\n"
         "declare ui_button $Effect_Setting\n"
         "declare ui_button $Filter_Sys_Re\n"
         "declare !ld_program[128]\n"
         "declare %ld_has_program[128]\n"
         "declare !ld_kit["
      << std::max<size_t>(kits.size(), 1) << "]\n";
    std::vector<int32_t> kitPrograms;
    for (const auto& kit : kits)
        kitPrograms.push_back(kit.first);
    // A placeholder so that the array has a value to declare. The script does not read it, because
    // $ld_kits is still 0 and the kit branch tests that first.
    if (kitPrograms.empty())
        kitPrograms.push_back(0);
    ArrayDeclaration(s, "%ld_kit_program", kitPrograms, 0, kitPrograms.size());
    // Per program the number (1-based) of the first program with the same
    // file: two program changes that name one file ask for one instrument.
    std::vector<int32_t> sameFile(names.programs.size(), 0);
    // Example: if programs 1 and 3 name the same file, both get the number 1, and a change from
    // one to the other on a slot loads nothing. Empty names also match each other, but the script
    // looks at %ld_has_program before it uses the number.
    for (size_t p = 0; p < names.programs.size(); ++p)
    {
        sameFile[p] = static_cast<int32_t>(p) + 1;
        for (size_t q = 0; q < p; ++q)
            if (names.programs[q] == names.programs[p])
            {
                // The search runs upwards and stops at the first match, so all programs sharing a
                // file end up with the same lowest number.
                sameFile[p] = static_cast<int32_t>(q) + 1;
                break;
            }
    }
    ArrayDeclaration(s, "%ld_program_file", sameFile, 0, sameFile.size());
    // $ld_kits is the real number of kits and can be 0. The numbers in %ld_loaded cannot clash,
    // since programs use 1 to 128 and kits start at 1000. The array is not saved, so after a start
    // the first valid program change for a slot loads its file.
    s << "declare const $ld_kits := " << kits.size()
      << "\n"
         "declare %ld_played[16]\n"
         "{ per slot what this script loaded into it last: the program's file\n"
         "  number, or 1000 + the kit; 0 nothing yet }\n"
         "declare %ld_loaded[16]\n"
         "declare $ld_key\n"
         "declare $ld_force\n"
         "declare $ld_slot\n"
         "declare $ld_number\n"
         "declare $ld_kit\n"
         "declare $ld_i\n"
         "declare $ld_cmd\n"
         "declare $ld_ch\n"
         "declare $ld_cc\n"
         "declare $ld_drop\n"
         "declare @ld_file\n"
         "$Channel := 1\n"
         "$Instr := 1\n";
    // $Auto_Prg_C and $Auto_Mixer_S are not in this list and start at 0. With these defaults the
    // filter is switched on but lets everything through until the player turns something off.
    for (const char* name : {"$PM_On_Off", "$Program_C", "$Mixer_Setting", "$Perf_Setting", "$Sound_Setting",
                             "$Effect_Setting", "$Filter_Sys_Re"})
        s << name << " := 1\n";
    // $Channel, $Instr and $Load are not kept; they serve only the next press of the button.
    for (const char* name : {"$PM_On_Off", "$Auto_Prg_C", "$Auto_Mixer_S", "$Program_C", "$Mixer_Setting",
                             "$Perf_Setting", "$Sound_Setting", "$Effect_Setting", "$Filter_Sys_Re"})
        Persist(s, name);
    // Index p is the program number less 1. A name that is refused leaves its flag at 0, and a
    // program change to it then does nothing instead of asking for a file with no name.
    for (size_t p = 0; p < names.programs.size(); ++p)
        if (Quotable(names.programs[p]))
            s << "!ld_program[" << p << "] := \"" << names.programs[p] << "\"\n%ld_has_program[" << p << "] := 1\n";
    for (size_t k = 0; k < kits.size(); ++k)
        s << "!ld_kit[" << k << "] := \"" << kits[k].second << "\"\n";
    s << "end on\n\n";

    // Loads program $ld_number (1..128) into slot $ld_slot (0..15): on the
    // drum channel's slot the kit with the highest program not above it,
    // else the first kit. A program change that names the instrument this
    // script loaded into the slot last loads nothing: the slot plays on
    // undisturbed, and no load holds up the channel's MIDI. The player's
    // Load button ($ld_force = 1) loads in any case.
    const std::string load = "@ld_file := \"\"\n"
                             "$ld_key := 0\n"
                             "if ($ld_slot = 9)\n"
                             "if ($ld_kits > 0)\n"
                             "$ld_kit := 0\n"
                             "$ld_i := 0\n"
                             "while ($ld_i < $ld_kits)\n"
                             "if (%ld_kit_program[$ld_i] <= $ld_number)\n"
                             "$ld_kit := $ld_i\n"
                             "end if\n"
                             "inc($ld_i)\n"
                             "end while\n"
                             "@ld_file := !ld_kit[$ld_kit]\n"
                             "$ld_key := 1000 + $ld_kit\n"
                             "end if\n"
                             "else\n"
                             "if (%ld_has_program[$ld_number - 1] = 1)\n"
                             "@ld_file := !ld_program[$ld_number - 1]\n"
                             "$ld_key := %ld_program_file[$ld_number - 1]\n"
                             "end if\n"
                             "end if\n"
                             "if ($ld_key # 0 and ($ld_force = 1 or %ld_loaded[$ld_slot] # $ld_key))\n"
                             "%ld_loaded[$ld_slot] := $ld_key\n"
                             "_load_patch(_get_folder($GET_FOLDER_LIBRARY_DIR) & \"Default/\" & @ld_file, "
                             "$ld_slot)\n"
                             "end if\n";

    // The load text expects $ld_slot, $ld_number and $ld_force to be set just before it. With kits
    // 1, 9, 17, 25 and 26 and the next at 33, program 30 on slot 9 gets kit 26. The program byte
    // 0..127 becomes 1..128. With $Auto_Prg_C on, program changes work only until the channel's
    // first note; %ld_played is not cleared again. While $PM_On_Off is 0 the filters are skipped,
    // but program changes still load.
    s << "on midi_in\n"
         "$ld_cmd := $MIDI_COMMAND\n"
         "$ld_ch := $MIDI_CHANNEL\n"
         "if ($ld_cmd = $MIDI_COMMAND_PROGRAM_CHANGE and in_range($ld_ch, 0, 15))\n"
         "{ the multi answers a program change by loading; the engine's own\n"
         "  program selection does not apply }\n"
         "ignore_midi\n"
         "$ld_drop := 0\n"
         "if ($PM_On_Off = 1)\n"
         "if ($Program_C = 0)\n"
         "$ld_drop := 1\n"
         "end if\n"
         "if ($Auto_Prg_C = 1 and %ld_played[$ld_ch] = 1)\n"
         "$ld_drop := 1\n"
         "end if\n"
         "end if\n"
         "if ($ld_drop = 0)\n"
         "$ld_slot := $ld_ch\n"
         "$ld_number := $MIDI_BYTE_1 + 1\n"
         "$ld_force := 0\n"
      << load
      << "end if\n"
         "else\n"
         "if (in_range($ld_ch, 0, 15) and $ld_cmd = $MIDI_COMMAND_NOTE_ON and $MIDI_BYTE_2 > 0)\n"
         "%ld_played[$ld_ch] := 1\n"
         "end if\n"
         "$ld_drop := 0\n"
         "if ($PM_On_Off = 1)\n"
         "if ($ld_cmd = $MIDI_COMMAND_CC)\n"
         "$ld_cc := $MIDI_BYTE_1\n"
         "if ($ld_cc = 7 or $ld_cc = 8 or $ld_cc = 10)\n"
         "if ($Mixer_Setting = 0)\n"
         "$ld_drop := 1\n"
         "end if\n"
         "if ($Auto_Mixer_S = 1 and in_range($ld_ch, 0, 15))\n"
         "if (%ld_played[$ld_ch] = 1)\n"
         "$ld_drop := 1\n"
         "end if\n"
         "end if\n"
         "end if\n"
         "if ($Perf_Setting = 0 and (in_range($ld_cc, 1, 2) or in_range($ld_cc, 4, 5) or $ld_cc = 11 or "
         "in_range($ld_cc, 64, 69) or $ld_cc = 84))\n"
         "$ld_drop := 1\n"
         "end if\n"
         "if ($Sound_Setting = 0 and in_range($ld_cc, 70, 79))\n"
         "$ld_drop := 1\n"
         "end if\n"
         "if ($Effect_Setting = 0 and in_range($ld_cc, 91, 95))\n"
         "$ld_drop := 1\n"
         "end if\n"
         "if ($Filter_Sys_Re = 0 and in_range($ld_cc, 120, 121))\n"
         "$ld_drop := 1\n"
         "end if\n"
         "end if\n"
         "if ($Perf_Setting = 0 and ($ld_cmd = $MIDI_COMMAND_PITCH_BEND or $ld_cmd = $MIDI_COMMAND_POLY_AT or "
         "$ld_cmd = $MIDI_COMMAND_MONO_AT))\n"
         "$ld_drop := 1\n"
         "end if\n"
         "if ($Sound_Setting = 0 and ($ld_cmd = $MIDI_COMMAND_RPN or $ld_cmd = $MIDI_COMMAND_NRPN))\n"
         "$ld_drop := 1\n"
         "end if\n"
         "end if\n"
         "if ($ld_drop = 1)\n"
         "ignore_midi\n"
         "else\n"
         "{ MIDI for a slot that is loading waits for its load }\n"
         "_delay_event_for_loading_slots($EVENT_ID)\n"
         "end if\n"
         "end if\n"
         "end on\n\n"
         "on ui_control($Load)\n"
         "if ($Load = 1)\n"
         "$ld_slot := $Channel - 1\n"
         "$ld_number := $Instr\n"
         "$ld_force := 1\n"
      << load
      << "$Load := 0\n"
         "end if\n"
         "end on\n";
    return s.str();
}

// ---------------------------------------------------------------------------
// Master Equalizer

struct EqPreset
{
    // Shown in the menu; the position in EQ_PRESETS is the value that is saved.
    const char* name;
    // Same unit as the gain knobs, so the values must stay within -120..120.
    int32_t bass, mid, treble; // tenths of a decibel
};

// Row 0 has to stay the flat one: the start-up code sets the three gains to 0 and leaves $EQPreset
// at 0, so menu and knobs agree.
constexpr EqPreset EQ_PRESETS[] = {{"Flat", 0, 0, 0},         {"Bass Boost", 60, 0, 0}, {"Treble Boost", 0, 0, 60},
                                   {"Loudness", 60, -20, 40}, {"Presence", 0, 40, 20},  {"Warm", 30, 0, -30},
                                   {"Bright", -20, 0, 50}};

// Builds the statements for the three bands with small helpers that take a knob and an engine
// parameter. The same helpers serve the start-up code, which sets all bands, and the callbacks,
// which set the band that was moved.
std::string MasterEqualizerSource()
{
    const std::string eq = ", " + std::to_string(MAIN_OUTPUT) + ", " + std::to_string(MAIN_EQ_INSERT) + ", 0)\n";
    // A frequency knob k (0..1000 over the page's ten octaves) as the
    // equaliser's logarithmic 20 Hz..20 kHz value: offset + k x slope.
    const double span = std::log(EQ_FREQ_HIGH / EQ_FREQ_LOW);
    // Where knob 0 lies on the equaliser's scale: 21.5 Hz is slightly above 20 Hz, which gives
    // about 10694 of 1000000.
    const double offset = (DISPLAY_LOW_LOG2 * std::log(2.0) - std::log(EQ_FREQ_LOW)) / span * 1000000.0;
    // About 1003.433. It is above 1000 because the page's ten octaves are wider than the 20 Hz to
    // 20 kHz range.
    const double slope = DISPLAY_OCTAVES * std::log(2.0) / span * 1000.0; // per knob step
    // The script calculates in whole numbers, so the slope is written as 1003 plus 433
    // thousandths. Dropping the fraction would shift the upper end by 433 steps.
    const auto slopeWhole = static_cast<int32_t>(slope);
    const auto slopeThousandths = static_cast<int32_t>(std::lround((slope - slopeWhole) * 1000.0));
    auto frequency = [&](const char* knob, const char* tag) {
        std::ostringstream t;
        // Example: knob 222 gives 10694 + 222666 + 96 = 233456, about 100 Hz. Knob 1000 would give
        // 1014127 and is cut to 1000000. A lower limit is not needed, as the offset is positive
        // and the knob starts at 0.
        t << "$eq_value := " << std::lround(offset) << " + " << knob << " * " << slopeWhole << " + " << knob << " * "
          << slopeThousandths << " / 1000\n"
          << "if ($eq_value > 1000000)\n$eq_value := 1000000\nend if\n"
          << "_set_engine_par_m(" << tag << ", $eq_value" << eq;
        return t.str();
    };
    // Gain in tenths of a decibel over the equaliser's -18..18 dB.
    auto gain = [&](const char* knob, const char* tag) {
        // The 360 tenths from -18 to 18 dB share 1000000 steps, which is 25000 / 9 per tenth. Knob
        // 0 gives 500000 and knob 120 gives 833333. The multiplication comes before the division
        // to keep the precision, and the largest product, 7500000, fits in 32 bits.
        return std::string("_set_engine_par_m(") + tag + ", (" + knob + " + 180) * 25000 / 9" + eq;
    };
    // A knob of 0..1000 fills the whole parameter range; 250 becomes 250000.
    auto width = [&](const char* knob, const char* tag) {
        return std::string("_set_engine_par_m(") + tag + ", " + knob + " * 1000" + eq;
    };
    const std::string applyOn = "_set_engine_par_m($ENGINE_PAR_EFFECT_BYPASS, 1 - $EQ_ON_OFF" + eq;
    const std::string applyGains =
        gain("$Bass", "$ENGINE_PAR_GAIN1") + gain("$Mid", "$ENGINE_PAR_GAIN2") + gain("$Treble", "$ENGINE_PAR_GAIN3");

    std::ostringstream s;
    s << "{ Master Equalizer: the main output's three-band equaliser. }\n"
         "on init\n"
         "declare ui_button $EQ_ON_OFF\n"
         "declare ui_menu $EQPreset\n"
         "declare ui_knob $Bass(-120, 120, 10)\n"
         "declare ui_knob $Mid(-120, 120, 10)\n"
         "declare ui_knob $Treble(-120, 120, 10)\n"
         "declare ui_knob $B_Freq(0, 1000, 10)\n"
         "declare ui_knob $M_Freq(0, 1000, 10)\n"
         "declare ui_knob $T_Freq(0, 1000, 10)\n"
         "declare ui_knob $B_Bw(0, 1000, 10)\n"
         "declare ui_knob $M_Bw(0, 1000, 10)\n"
         "declare ui_knob $T_Bw(0, 1000, 10)\n"
         "declare $eq_value\n";
    for (size_t i = 0; i < std::size(EQ_PRESETS); ++i)
        s << "add_menu_item($EQPreset, \"" << EQ_PRESETS[i].name << "\", " << i << ")\n";
    // One octave wide: a quarter of the 1/3..3 octave range.
    s << "$EQ_ON_OFF := 1\n"
         "$Bass := 0\n"
         "$Mid := 0\n"
         "$Treble := 0\n"
         "$B_Freq := "
      << FrequencyKnob(100.0) << "\n$M_Freq := " << FrequencyKnob(1000.0) << "\n$T_Freq := " << FrequencyKnob(8000.0)
      << "\n$B_Bw := 250\n$M_Bw := 250\n$T_Bw := 250\n";
    // The gains are saved besides the preset number, so knobs moved after choosing a preset come
    // back as they were. The start-up code does not run the preset's select for that reason.
    for (const char* name : {"$EQ_ON_OFF", "$EQPreset", "$Bass", "$Mid", "$Treble", "$B_Freq", "$M_Freq", "$T_Freq",
                             "$B_Bw", "$M_Bw", "$T_Bw"})
        Persist(s, name);
    const std::string applyFrequencies = frequency("$B_Freq", "$ENGINE_PAR_FREQ1") +
                                         frequency("$M_Freq", "$ENGINE_PAR_FREQ2") +
                                         frequency("$T_Freq", "$ENGINE_PAR_FREQ3");
    const std::string applyWidths = width("$B_Bw", "$ENGINE_PAR_BW1") + width("$M_Bw", "$ENGINE_PAR_BW2") +
                                    width("$T_Bw", "$ENGINE_PAR_BW3");
    // Runs after the saved values are read, so the equaliser gets the state of the multi and not
    // the defaults.
    s << applyOn << applyFrequencies << applyWidths << applyGains << "end on\n\n";

    auto callback = [&s](const char* control, const std::string& body) {
        s << "on ui_control(" << control << ")\n" << body << "end on\n\n";
    };
    callback("$EQ_ON_OFF", applyOn);
    {
        std::ostringstream body;
        // A preset changes the three gains only; frequencies and widths stay where the player put
        // them. All gains are sent after the select has set the knob variables.
        body << "select ($EQPreset)\n";
        for (size_t i = 0; i < std::size(EQ_PRESETS); ++i)
            body << "case " << i << "\n$Bass := " << EQ_PRESETS[i].bass << "\n$Mid := " << EQ_PRESETS[i].mid
                 << "\n$Treble := " << EQ_PRESETS[i].treble << "\n";
        body << "end select\n";
        callback("$EQPreset", body.str() + applyGains);
    }
    callback("$Bass", gain("$Bass", "$ENGINE_PAR_GAIN1"));
    callback("$Mid", gain("$Mid", "$ENGINE_PAR_GAIN2"));
    callback("$Treble", gain("$Treble", "$ENGINE_PAR_GAIN3"));
    callback("$B_Freq", frequency("$B_Freq", "$ENGINE_PAR_FREQ1"));
    callback("$M_Freq", frequency("$M_Freq", "$ENGINE_PAR_FREQ2"));
    callback("$T_Freq", frequency("$T_Freq", "$ENGINE_PAR_FREQ3"));
    callback("$B_Bw", width("$B_Bw", "$ENGINE_PAR_BW1"));
    callback("$M_Bw", width("$M_Bw", "$ENGINE_PAR_BW2"));
    callback("$T_Bw", width("$T_Bw", "$ENGINE_PAR_BW3"));
    return s.str();
}
} // namespace

// ---------------------------------------------------------------------------
// General Settings (every instrument and kit)

std::string GeneralSettingsSource()
{
    // Each control's statements: the engine value from the instrument's own
    // ($gs_*), clamped to the script's 0..1000000.
    const std::string clamp = "if ($gs_value < 0)\n$gs_value := 0\nend if\n"
                              "if ($gs_value > 1000000)\n$gs_value := 1000000\nend if\n";
    // The volume's engine value is the cube root of the gain: scaling it by
    // Volume / 100 gives a level that falls to silence at 0.
    const std::string applyVolume = "$gs_value := $gs_volume * $Volume / 100\n" + clamp +
                                    "_set_engine_par($ENGINE_PAR_VOLUME, $gs_value, -1, -1, -1)\n";
    // Pan: 0 hard left, 64 the instrument's own, 127 hard right; on each
    // group's pan (the first 512 groups), which every voice follows.
    const std::string applyPan = "$gs_group := 0\n"
                                 "while ($gs_group < $NUM_GROUPS and $gs_group < 512)\n"
                                 "$gs_value := %gs_pan[$gs_group]\n"
                                 "if ($Pan >= 64)\n"
                                 "$gs_value := $gs_value + ($Pan - 64) * (1000000 - $gs_value) / 63\n"
                                 "else\n"
                                 "$gs_value := $gs_value - (64 - $Pan) * $gs_value / 64\n"
                                 "end if\n" +
                                 clamp +
                                 "_set_engine_par($ENGINE_PAR_PAN, $gs_value, $gs_group, -1, -1)\n"
                                 "inc($gs_group)\n"
                                 "end while\n";
    // The knob can only lower the send, since 127 is the instrument's own level. Example: an own
    // level of 500000 with the knob at 64 gives 251968.
    auto applySend = [&clamp](const char* knob, const char* base, int32_t slot) {
        return std::string("$gs_value := ") + base + " * " + knob + " / 127\n" + clamp +
               "_set_engine_par($ENGINE_PAR_SEND_EFFECT_OUTPUT_GAIN, $gs_value, -1, " + std::to_string(slot) +
               ", -1)\n";
    };
    const std::string applyReverb = applySend("$Reverb", "$gs_reverb", REVERB_SEND_SLOT);
    const std::string applyChorus = applySend("$Chorus", "$gs_chorus", CHORUS_SEND_SLOT);
    // The instrument's tune spans -12..12 semitones over 0..1000000: 1250 / 3
    // steps per cent.
    const std::string applyTuning = "$gs_value := $gs_tune + $Tuning * 1250 / 3\n" + clamp +
                                    "_set_engine_par($ENGINE_PAR_TUNE, $gs_value, -1, -1, -1)\n";

    // One row per control that acts on an engine value. The rows drive the rest values, the
    // start-up check and the callbacks, so a new control of this kind needs its declaration, its
    // row and its entry in the list of saved names.
    struct Control
    {
        const char* variable;
        // The position at which the formula gives back the instrument's own value exactly: 100 /
        // 100 for the volume, 127 / 127 for the sends, and an added 0 for pan and tuning.
        int32_t rest;
        // A reference to one of the strings above, which live until the function returns. The
        // table must not outlive them.
        const std::string& apply;
    };
    // $Transp has no row, because it acts on each note as it arrives and sets no engine value.
    const Control controls[] = {{"$Volume", 100, applyVolume}, {"$Pan", 64, applyPan},
                                {"$Reverb", 127, applyReverb}, {"$Chorus", 127, applyChorus},
                                {"$Tuning", 0, applyTuning}};

    std::ostringstream s;
    // The instrument's values are read before a control touches the engine. The loop over the
    // groups relies on $gs_group starting at 0 after its declaration; the pan statements set it to
    // 0 themselves, because it stands at the end after each run.
    s << "{ General Settings: the instrument's level, pan, effect sends,\n"
         "  transposition and tuning. At rest nothing changes. }\n"
         "on init\n"
         "declare ui_knob $Volume(0, 127, 1)\n"
         "declare ui_knob $Pan(0, 127, 1)\n"
         "declare ui_knob $Reverb(0, 127, 1)\n"
         "declare ui_knob $Chorus(0, 127, 1)\n"
         "declare ui_value_edit $Transp(-24, 24, 1)\n"
         "declare ui_value_edit $Tuning(-100, 100, 1)\n"
         "{ the instrument's own values, where the controls at rest leave it }\n"
         "declare $gs_volume\n"
         "declare %gs_pan[512]\n"
         "declare $gs_group\n"
         "declare $gs_reverb\n"
         "declare $gs_chorus\n"
         "declare $gs_tune\n"
         "declare $gs_value\n"
         "declare $gs_note\n"
         "$gs_volume := _get_engine_par($ENGINE_PAR_VOLUME, -1, -1, -1)\n"
         "while ($gs_group < $NUM_GROUPS and $gs_group < 512)\n"
         "%gs_pan[$gs_group] := _get_engine_par($ENGINE_PAR_PAN, $gs_group, -1, -1)\n"
         "inc($gs_group)\n"
         "end while\n"
         "$gs_tune := _get_engine_par($ENGINE_PAR_TUNE, -1, -1, -1)\n"
         "$gs_reverb := _get_engine_par($ENGINE_PAR_SEND_EFFECT_OUTPUT_GAIN, -1, "
      << REVERB_SEND_SLOT
      << ", -1)\n"
         "$gs_chorus := _get_engine_par($ENGINE_PAR_SEND_EFFECT_OUTPUT_GAIN, -1, "
      << CHORUS_SEND_SLOT << ", -1)\n";
    // Written before the saved values are read, so a new instrument starts at rest and a saved one
    // gets its own positions back. Example of why $gs_tune is saved too: with an own tune of
    // 500000 and $Tuning at 50 the engine holds 520833, and taking that as the base would add the
    // 50 cents again on each load.
    for (const Control& c : controls)
        s << c.variable << " := " << c.rest << "\n";
    s << "$Transp := 0\n";
    // The own values are kept with the controls: an instrument saved with
    // a control away from rest holds the changed value, which must not be
    // taken for its own when it loads again.
    for (const char* name : {"$Volume", "$Pan", "$Reverb", "$Chorus", "$Transp", "$Tuning", "$gs_volume", "%gs_pan",
                             "$gs_reverb", "$gs_chorus", "$gs_tune"})
        Persist(s, name);
    // A saved value away from rest applies; at rest the instrument keeps
    // its own, bit for bit.
    for (const Control& c : controls)
        s << "if (" << c.variable << " # " << c.rest << ")\n" << c.apply << "end if\n";
    // A note pushed outside 0..127 is left out rather than held at the limit: key 120 with $Transp
    // 12 would be 132 and does not sound.
    s << "end on\n\n"
         "on note\n"
         "if ($Transp # 0)\n"
         "$gs_note := $EVENT_NOTE + $Transp\n"
         "if (in_range($gs_note, 0, 127))\n"
         "change_note($EVENT_ID, $gs_note)\n"
         "else\n"
         "ignore_event($EVENT_ID)\n"
         "end if\n"
         "end if\n"
         "end on\n";
    // The callbacks have no test for the rest position, unlike the start-up code. Turning a
    // control back to rest must write the own value again, or the last change would stay in the
    // engine.
    for (const Control& c : controls)
        s << "\non ui_control(" << c.variable << ")\n" << c.apply << "end on\n";
    return s.str();
}

// Only the load script depends on the file names, so a change in the names given here alters that
// one text and leaves the other two the same.
std::vector<MultiScriptSource> GMMultiScripts(const GMContentNames& names)
{
    return {
        {0, MASTER_CONTROL_TITLE, MasterControlSource()},
        {1, LOAD_FILTER_TITLE, LoadFilterSource(names)},
        {2, MASTER_EQUALIZER_TITLE, MasterEqualizerSource()},
    };
}

} // namespace gmcontent
