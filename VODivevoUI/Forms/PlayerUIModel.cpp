/*
 * Holds the editor's selections, such as channel, item and voice limit, and translates between
 * them and the engine: program indexes, script controls, preset files and previews. Parameters are
 * found by script title and control name, then read or written in the control's own integer units.
 * Changing a page, the browser mode or the channel ends in RefreshEditor, so the editor reads the
 * new state. Work that needs the engine is skipped, or gives a neutral result, when there is none.
 * Init reads the voice limit and item names before it may load the default multi.
 */
#include "VODivevoUI/Forms/PlayerUIModel.h"

#include "VODivevoUI/Forms/PlayerEditor.h"
#include "ab/src/ProcessorProxy.h"
#include "engine/content/AlertBox.h"
#include "engine/content/FolderScanner.h"
#include "engine/content/InstallFolders.h"
#include "engine/content/Path.h"
#include "engine/content/Settings.h"
#include "engine/core/DefaultInstrument.h"
#include "engine/core/Engine.h"
#include "engine/model/Program.h"
#include "engine/samples/StreamingWorker.h"
#include "gp/src/Common/GP_SettingsStore.h"
#include "gp/src/Common/GP_Thread.h"
#include "kelt/src/Framework/ScopedCursor_Kelt.h"
#include "plugin/PlayerPlugin.h"
#include "uia/src/UIA_DragDrop.h"

#include <cctype>
#include <cstdint>
#include <cmath>
#include <cstring>

namespace
{
// Each name covers eight consecutive programs, so the order is fixed: GetFamilyName turns item 33
// into 33 / 8 = 4, "Bass".
constexpr const char* FAMILY_NAMES[16] = {"Piano",
                                          "Chromatic Percussion",
                                          "Organ",
                                          "Guitar",
                                          "Bass",
                                          "Strings & Orchestral instruments",
                                          "Ensemble",
                                          "Brass",
                                          "Reed",
                                          "Pipe",
                                          "Synth Lead",
                                          "Synth Pad",
                                          "Synth SFX",
                                          "Ethnic Misc.",
                                          "Percussive",
                                          "SFX"};
constexpr const char* MAX_VOICES_KEY = "maxGlobalVoices";
// The engine's field codes of script controls.
constexpr int32_t FIELD_NAME = 0;
// For a label this field holds the address of its text instead of a number; see GetParameterText.
constexpr int32_t FIELD_VALUE = 1;
constexpr int32_t FIELD_MINIMUM = 9;
constexpr int32_t FIELD_MAXIMUM = 10;
// Stored units per shown unit of a value edit: a stored 250 with ratio 100 shows as 2.5.
constexpr int32_t FIELD_RATIO = 11;
// Together with the count below this limits StartPreview's wait for the old preview to about 100
// ms.
constexpr uint32_t PREVIEW_WAIT_MS = 10;
constexpr int32_t PREVIEW_WAITS = 10;
constexpr double SILENCE_AFTER_LOAD_SECONDS = 3.0;

// The three controls of the multi script that ChooseProgram writes, in this order. They are used
// with program index -1, which stands for the multi's own scripts.
const ParamBinding CHANNEL_BINDING{0, ParamKind::VALUE_EDIT, 0, "Load / MIDI-Filter", "Channel", 0, 0, 0};
const ParamBinding INSTR_BINDING{0, ParamKind::VALUE_EDIT, 0, "Load / MIDI-Filter", "Instr", 0, 0, 0};
const ParamBinding LOAD_BINDING{0, ParamKind::BUTTON, 0, "Load / MIDI-Filter", "Load", 0, 0, 0};

PlayerPlugin* PlayerOf(Engine* engine)
{
    return engine == nullptr ? nullptr : dynamic_cast<PlayerPlugin*>(engine->GetHost());
}

// The decimal number the first three characters of a name make; -1 when
// they are not three digits.
int32_t LeadingNumber(const char* name)
{
    if (name == nullptr)
        return -1;
    int32_t n = 0;
    for (int32_t i = 0; i < 3; ++i)
    {
        // The terminating zero is not a digit, so a short string ends the loop before anything
        // behind it is read. "034_x" gives 34 and "12" gives -1. The cast is needed because
        // isdigit must not be given a negative character value.
        if (!std::isdigit(static_cast<unsigned char>(name[i])))
            return -1;
        n = n * 10 + (name[i] - '0');
    }
    return n;
}

// The integer part; values beyond the 32-bit range stop at its ends and NaN
// gives 0, so that a wild value from a control never converts out of range.
int32_t IntegerPart(double t)
{
    // Tested first because every comparison with NaN is false, so it would otherwise reach the
    // cast, whose result would be undefined.
    if (std::isnan(t))
        return 0;
    if (t >= 2147483647.0)
        return INT32_MAX;
    if (t <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(t);
}

// Rounds half away from zero, then keeps the integer part.
int32_t RoundAway(double t)
{
    // The cast cuts towards zero, so the half is added away from zero: 2.5 becomes 3 and -2.5
    // becomes -3.
    return IntegerPart(t >= 0.0 ? t + 0.5 : t - 0.5);
}

// Both range ends on the same side of zero.
bool SameSign(int32_t a, int32_t b)
{
    // Zero counts as positive: 0 to 127 is one-sided, while -64 to 63 and also -10 to 0 are
    // two-sided. GetParameter and SetParameterOn must both use this test, or a written knob value
    // would read back differently.
    return (a >= 0 && b >= 0) || (a < 0 && b < 0);
}

// The reverse lookup of DRUM_KIT_PROGRAMS: the kit's index, or -1 when no kit stands for the
// program.
int32_t DrumKitOfProgram(int32_t program)
{
    for (int32_t k = 0; k < PlayerUIModel::DRUM_KITS; ++k)
        if (PlayerUIModel::DRUM_KIT_PROGRAMS[static_cast<size_t>(k)] == program)
            return k;
    return -1;
}
} // namespace

float ReadPlayerOutputPeak(Engine* engine, int32_t channel)
{
    PlayerPlugin* player = PlayerOf(engine);
    return player == nullptr ? 0.0f : player->ReadOutputPeak(channel);
}

void SetPlayerSilenceCountdown(Engine* engine, uint32_t frames)
{
    if (PlayerPlugin* player = PlayerOf(engine))
        player->SetSilenceCountdown(frames);
}

PlayerUIModel::PlayerUIModel()
{
    UIA_DragDrop::RegisterType(instrumentDragType, INSTRUMENT_DRAG_NAME);
    UIA_DragDrop::RegisterType(drumkitDragType, DRUMKIT_DRAG_NAME);
}

PlayerUIModel::~PlayerUIModel() = default;

PlayerEditor* PlayerUIModel::GetEditor() const
{
    // Null when there is no engine, no UI service or a service of another type; RefreshEditor then
    // does nothing.
    return engine == nullptr ? nullptr : dynamic_cast<PlayerEditor*>(engine->GetUiService());
}

void PlayerUIModel::RefreshEditor()
{
    if (PlayerEditor* editor = GetEditor())
        editor->Refresh();
}

// ---- Channels and items

int32_t PlayerUIModel::ProgramIndexOfChannel(int32_t channel) noexcept
{
    return channel >= 0 && channel < CHANNELS ? channel * PROGRAMS : -1;
}

int32_t PlayerUIModel::SlotOfChannel(int32_t channel) noexcept
{
    return channel >= 0 && channel < CHANNELS ? channel : -1;
}

int32_t PlayerUIModel::GetItemOfChannel(int32_t channel) const
{
    const int32_t p = ProgramIndexOfChannel(channel);
    if (engine == nullptr || p < 0 || !engine->ProgramExists(p))
        return -1;
    String name;
    engine->GetProgramName(name, p);
    // Matches the engine's program name against the raw item names. Items without a name are
    // skipped, so a program with an empty name does not match one of them. With equal names the
    // lowest item wins.
    for (int32_t item = 0; item < ITEMS; ++item)
        if (!itemNames[static_cast<size_t>(item)].empty() && itemNames[static_cast<size_t>(item)] == name.CStr())
            return item;
    return -1;
}

int32_t PlayerUIModel::GetChannelFamily(int32_t channel) const
{
    const int32_t p = ProgramIndexOfChannel(channel);
    if (engine == nullptr || p < 0 || !engine->ProgramExists(p))
        return NO_FAMILY;
    // Tested after the program's existence, so an empty drum channel has no family either.
    if (channel == DRUM_CHANNEL)
        return DRUM_FAMILY;
    String name;
    engine->GetProgramName(name, p);
    // A name shorter than three characters has no number.
    const int32_t n = name.Length() < 3 ? -1 : LeadingNumber(name.CStr());
    if (n < 1)
        return NO_FAMILY;
    // Names count programs from 1: "034_x" gives (34 - 1) / 8 = 4. The number 128 is the last with
    // a family; 129 gives 16 and so NO_FAMILY.
    const int32_t family = (n - 1) / 8;
    return family > 15 ? NO_FAMILY : family;
}

std::string PlayerUIModel::GetFamilyName(int32_t value)
{
    return value >= 0 && value < PROGRAMS ? FAMILY_NAMES[value / 8] : FATAL_TEXT;
}

std::string PlayerUIModel::GetItemName(int32_t value, bool raw) const
{
    if (value < 0 || value >= ITEMS)
        return FATAL_TEXT;
    const std::string& name = itemNames[static_cast<size_t>(value)];
    return raw ? name : GetDisplayName(name);
}

std::string PlayerUIModel::GetDisplayName(const std::string& name)
{
    // The first four characters, three digits and a separator in the file names, are not shown:
    // "001_Grand_Piano" becomes "Grand Piano". A name with nothing behind them gives an empty
    // text.
    if (name.size() <= 4)
        return std::string();
    std::string shown = name.substr(4);
    for (char& c : shown)
        if (c == '_')
            c = ' ';
    return shown;
}

void PlayerUIModel::SetItemName(int32_t value, const std::string& name)
{
    if (value >= 0 && value < ITEMS)
        itemNames[static_cast<size_t>(value)] = name;
}

// ---- Selectors

void PlayerUIModel::Change(int32_t& field, int32_t value)
{
    // An unchanged value costs no refresh, so callers may set a selector repeatedly.
    if (field == value)
        return;
    field = value;
    RefreshEditor();
}

void PlayerUIModel::SetViewMode(int32_t value)
{
    Change(viewMode, value);
}

void PlayerUIModel::SetChorusReverbPage(int32_t value)
{
    Change(chorusReverbPage, value);
}

void PlayerUIModel::SetEqLimiterPage(int32_t value)
{
    Change(eqLimiterPage, value);
}

void PlayerUIModel::SetVolumePage(int32_t value)
{
    Change(volumePage, value);
}

void PlayerUIModel::SetAllChannels(int32_t value)
{
    Change(allChannels, value);
}

void PlayerUIModel::SetAutoAudition(bool value)
{
    if (autoAudition == value)
        return;
    autoAudition = value;
    RefreshEditor();
}

void PlayerUIModel::ToggleQuickEditPage(int32_t page)
{
    // Choosing the open page again closes it: with page 2 open, 2 gives 0, while 3 switches
    // straight to 3.
    quickEditPage = quickEditPage == page ? 0 : page;
    RefreshEditor();
}

void PlayerUIModel::SetBrowserMode(int32_t mode)
{
    if (browserMode == mode)
        return;
    // Stored before SelectChannel is called, because the two methods call each other and the
    // equality tests at their tops end the recursion. From channel 3, mode 2 selects the drum
    // channel and remembers 3; SelectChannel's own SetBrowserMode(2) returns at once. Leaving mode
    // 2 brings channel 3 back.
    browserMode = mode;
    if (mode == 2)
        SelectChannel(DRUM_CHANNEL, true);
    else if (selectedChannel == DRUM_CHANNEL)
        SelectChannel(previousChannel, true);
    RefreshEditor();
}

void PlayerUIModel::SelectChannel(int32_t channel, bool remember)
{
    if (channel == selectedChannel)
        return;
    if (remember)
        previousChannel = selectedChannel;
    // Set before the mode changes, so that SetBrowserMode sees the new channel and does not select
    // another one. Moving from the drum channel to channel 5 in mode 2 sets mode 0 and stays on 5.
    selectedChannel = channel;
    if (channel == DRUM_CHANNEL)
        SetBrowserMode(2);
    else if (browserMode == 2)
        SetBrowserMode(0);
    if (engine != nullptr)
        engine->rack.editedProgram = ProgramIndexOfChannel(channel);
    RefreshEditor();
}

void PlayerUIModel::SetMidiChannel(int32_t channel, int32_t midiChannel)
{
    if (engine != nullptr)
    {
        // With the all-channels selector on, the given channel is ignored and each slot gets the
        // same MIDI channel.
        if (allChannels != 0)
            for (int32_t c = 0; c < CHANNELS; ++c)
                engine->SetSlotMidiChannel(c, midiChannel);
        else if (SlotOfChannel(channel) >= 0)
            engine->SetSlotMidiChannel(SlotOfChannel(channel), midiChannel);
    }
    RefreshEditor();
}

void PlayerUIModel::SetSampleMemoryMode(int32_t mode)
{
    if (mode == sampleMemoryMode)
        return;
    // Kept even without an engine, but the engine work is then not made up for later: setting the
    // same mode again returns above.
    sampleMemoryMode = mode;
    if (engine == nullptr)
        return;
    if (mode == 0)
        engine->PurgeSamples(-1, false, 3);
    else if (mode == 1)
        engine->ResetSampleUsage(-1, false);
    else if (mode == 2)
        engine->PurgeSamples(-1, false, 1);
}

// ---- Parameters

const char* PlayerUIModel::SlotTitle(int32_t programIndex, int32_t slot) const
{
    // A negative index means the multi's scripts, otherwise the program's. The engine is not
    // tested here; FindParameter does that before it calls.
    if (programIndex < 0)
        return engine->rack.multiScripts[slot].description.CStr();
    if (!engine->ProgramExists(programIndex))
        return nullptr;
    const Program* program = engine->rack.GetProgram(programIndex);
    return program == nullptr ? nullptr : program->scriptSources[slot].description.CStr();
}

// Searches in two steps: a script slot whose title equals the section, then a control of the
// binding's kind with its name. A control of the same name but another kind is not found. When the
// result is false, scriptSlot and index keep their old values.
bool PlayerUIModel::FindParameter(const ParamBinding& binding, int32_t programIndex, int32_t& scriptSlot,
                                  int32_t& index) const
{
    if (engine == nullptr || binding.section == nullptr || binding.name == nullptr)
        return false;
    const int32_t kind = static_cast<int32_t>(binding.kind);
    for (int32_t s = 0; s < SCRIPT_SLOTS; ++s)
    {
        const char* title = SlotTitle(programIndex, s);
        // A null title means the program is missing, which holds for the remaining slots too, so
        // the search ends.
        if (title == nullptr)
            return false;
        if (std::strcmp(title, binding.section) != 0)
            continue;
        // If the name is not in this slot the search goes on, so several scripts may share one
        // title.
        const int32_t count = engine->GetScriptUiControlCount(programIndex, s, kind);
        for (int32_t i = 0; i < count; ++i)
        {
            // For the name field the engine's integer result is the address of the text, so it
            // must keep its full width here and not pass through int32_t.
            const auto* name = reinterpret_cast<const char*>(
                engine->GetScriptUiValue(programIndex, s, kind, i, FIELD_NAME, 0));
            if (name != nullptr && std::strcmp(name, binding.name) == 0)
            {
                scriptSlot = s;
                index = i;
                return true;
            }
        }
    }
    return false;
}

float PlayerUIModel::GetParameter(const ParamBinding& binding, int32_t programIndex, bool raw) const
{
    int32_t s = 0;
    int32_t i = 0;
    if (!FindParameter(binding, programIndex, s, i))
        return 0.0f;
    const int32_t kind = static_cast<int32_t>(binding.kind);
    // Cuts the result to 32 bits, which is meant for numbers; the name field and a label's text
    // are addresses and must not be read through it.
    auto field = [&](int32_t code) {
        return static_cast<int32_t>(engine->GetScriptUiValue(programIndex, s, kind, i, code, 0));
    };
    switch (binding.kind)
    {
    case ParamKind::BUTTON:
        return field(FIELD_VALUE) != 0 ? 1.0f : 0.0f;
    case ParamKind::MENU:
        return static_cast<float>(field(FIELD_VALUE));
    case ParamKind::VALUE_EDIT: {
        // A ratio of 0 shows 0 rather than dividing by it.
        const int32_t ratio = field(FIELD_RATIO);
        // Divided as double, since an integer division would lose the fraction: 250 / 100 gives
        // 2.5.
        return ratio == 0 ? 0.0f : static_cast<float>(static_cast<double>(field(FIELD_VALUE)) / ratio);
    }
    case ParamKind::KNOB: {
        const int32_t minimum = field(FIELD_MINIMUM);
        const int32_t maximum = field(FIELD_MAXIMUM);
        int32_t v = field(FIELD_VALUE);
        // Holds the value in the range even when minimum is the larger end: with 10 and 0 the
        // limits are still 0 and 10.
        v = std::max(std::min(v, std::max(minimum, maximum)), std::min(minimum, maximum));
        double base = 0.0;
        double range = 0.0;
        // A one-sided range is measured from its minimum: 20 to 100 with value 40 gives 20 / 80 =
        // 0.25. A two-sided range is measured from zero, each side by its own end: in -64 to 63,
        // -32 gives -0.5 and 63 gives 1.
        if (SameSign(minimum, maximum))
        {
            base = minimum;
            range = static_cast<double>(maximum) - minimum;
        }
        else
        {
            range = v >= 0 ? maximum : minimum;
        }
        // Raw gives the distance from the base in the control's own units: 20 in the one-sided
        // example and -32 in the two-sided one.
        if (raw)
            return static_cast<float>(v - base);
        // An empty range shows 0 rather than dividing by it.
        return range == 0.0 ? 0.0f : static_cast<float>((v - base) / std::fabs(range));
    }
    default:
        return 0.0f;
    }
}

std::string PlayerUIModel::GetParameterText(const ParamBinding& binding, int32_t programIndex) const
{
    int32_t s = 0;
    int32_t i = 0;
    // The kind is tested first because for other kinds the value field is a number and must not be
    // used as an address.
    if (binding.kind != ParamKind::LABEL || !FindParameter(binding, programIndex, s, i))
        return std::string();
    const auto* text = reinterpret_cast<const char*>(
        engine->GetScriptUiValue(programIndex, s, static_cast<int32_t>(binding.kind), i, FIELD_VALUE, 0));
    return text == nullptr ? std::string() : std::string(text);
}

// The reverse of GetParameter for buttons, menus, value edits and knobs. A control that is not
// found, or one of another kind, is left alone without any notice to the caller.
void PlayerUIModel::SetParameterOn(const ParamBinding& binding, int32_t programIndex, float value)
{
    int32_t s = 0;
    int32_t i = 0;
    if (!FindParameter(binding, programIndex, s, i))
        return;
    const int32_t kind = static_cast<int32_t>(binding.kind);
    auto field = [&](int32_t code) {
        return static_cast<int32_t>(engine->GetScriptUiValue(programIndex, s, kind, i, code, 0));
    };
    const double x = value;
    int32_t stored = 0;
    switch (binding.kind)
    {
    case ParamKind::BUTTON:
    case ParamKind::MENU:
        stored = IntegerPart(x + 0.5);
        break;
    case ParamKind::VALUE_EDIT:
        // Rounding matters because the float may lie just below the wanted number: 0.29 times 100
        // comes out slightly under 29 and would be cut to 28.
        stored = RoundAway(x * field(FIELD_RATIO));
        break;
    case ParamKind::KNOB: {
        const int32_t minimum = field(FIELD_MINIMUM);
        const int32_t maximum = field(FIELD_MAXIMUM);
        double t = 0.0;
        // Same cases as in GetParameter: for 20 to 100, 0.25 gives 20 + 0.25 * 80 = 40; for -64 to
        // 63, -0.5 gives -32.
        if (SameSign(minimum, maximum))
            t = minimum + x * std::fabs(static_cast<double>(maximum) - minimum);
        else
            t = x >= 0.0 ? x * std::fabs(static_cast<double>(maximum)) : x * std::fabs(static_cast<double>(minimum));
        stored = RoundAway(t);
        break;
    }
    default:
        return;
    }
    // The value is stored before the event is posted, because the event names the control but does
    // not carry the value.
    engine->SetScriptUiControl(programIndex, s, kind, i, stored, 0);
    engine->PostUiControlEvent(programIndex, s, kind, i);
}

void PlayerUIModel::SetParameter(const ParamBinding& binding, int32_t programIndex, float value)
{
    // Needs both the binding's flag and the all-channels selector; programIndex is then ignored.
    // The editor is refreshed once after all writes, not per channel.
    if ((binding.flags & ParamBinding::FOLLOWS_ALL_CHANNELS) != 0 && allChannels != 0)
    {
        for (int32_t c = 0; c < CHANNELS; ++c)
            SetParameterOn(binding, ProgramIndexOfChannel(c), value);
    }
    else
    {
        SetParameterOn(binding, programIndex, value);
    }
    RefreshEditor();
}

void PlayerUIModel::PollScriptChanges()
{
    // While ChooseProgram writes its controls nothing is polled, so changes are left for a later
    // call; ChooseProgram refreshes the editor itself.
    if (choosingProgram || engine == nullptr)
        return;
    for (int32_t c = 0; c < CHANNELS; ++c)
    {
        const int32_t p = ProgramIndexOfChannel(c);
        if (!engine->ProgramExists(p))
            continue;
        // The first change found ends the poll, since one update of the bound controls serves all
        // of them. A change in the multi's scripts, checked last, refreshes the whole editor
        // instead.
        for (int32_t s = 0; s < SCRIPT_SLOTS; ++s)
            if (engine->TakeScriptUiChanged(p, s))
            {
                if (PlayerEditor* editor = GetEditor())
                    editor->UpdateBoundControls();
                return;
            }
    }
    for (int32_t s = 0; s < SCRIPT_SLOTS; ++s)
        if (engine->TakeScriptUiChanged(-1, s))
        {
            RefreshEditor();
            return;
        }
}

// ---- Programs, presets, engine

bool PlayerUIModel::ChooseProgram(int32_t channel, int32_t item)
{
    int32_t program = 0;
    if (channel == DRUM_CHANNEL)
    {
        // The drum channel takes nothing but kits; the other channels take programs and kits.
        if (item < FIRST_DRUM_KIT || item > LAST_ITEM)
            return false;
        program = DRUM_KIT_PROGRAMS[static_cast<size_t>(item - FIRST_DRUM_KIT)];
    }
    else
    {
        if (SlotOfChannel(channel) < 0 || item < 0 || item > LAST_ITEM)
            return false;
        // A drum kit on another channel loads the program the kit stands for.
        program = item < PROGRAMS ? item + 1 : DRUM_KIT_PROGRAMS[static_cast<size_t>(item - FIRST_DRUM_KIT)];
    }
    choosingProgram = true;
    // The channel and the program must be in place before "Load" is pressed. Channel 2 with item
    // 40 writes 3, 41 and 1, as the script counts channels and programs from 1. The pause after
    // each write gives the script time to take it in.
    const struct
    {
        const ParamBinding* binding;
        float value;
    } writes[] = {{&CHANNEL_BINDING, static_cast<float>(channel + 1)},
                  {&INSTR_BINDING, static_cast<float>(program)},
                  {&LOAD_BINDING, 1.0f}};
    for (const auto& write : writes)
    {
        SetParameterOn(*write.binding, -1, write.value);
        RefreshEditor();
        if (choiceSettleMs > 0)
            GP_Sleep(choiceSettleMs);
    }
    choosingProgram = false;
    RefreshEditor();
    // True says that the choice was valid and the writes were made, not that the program has been
    // loaded.
    return true;
}

Path PlayerUIModel::GetPresetPath(const std::string& name, int32_t kind)
{
    Path path = GetContentFolder();
    // Without a content folder the path stays empty, which LoadMulti tests before loading.
    if (path.IsEmpty())
        return path;
    const char* folder = kind == PATH_DEFAULT ? "Default" : kind == PATH_PRESETS ? "Presets" : "Demos";
    const char* extension = kind == PATH_DEMOS ? ".wav" : ".zqm";
    // The name "X" gives Presets/X.zqm for a preset and Demos/X.wav for a demo, below the content
    // folder.
    path.Append(Path(String(folder), true));
    path.Append(Path(String((name + extension).c_str()), false));
    return path;
}

bool PlayerUIModel::SavePreset(const std::string& name)
{
    if (engine == nullptr)
        return false;
    PatchSaveOptions options;
    return engine->SavePatchFromSlot(-1, GetPresetPath(name, PATH_PRESETS), Path(), options) == 0;
}

bool PlayerUIModel::LoadMulti(const std::string& name, bool fromDefault)
{
    if (engine == nullptr)
        return false;
    const Path file = GetPresetPath(name, fromDefault ? PATH_DEFAULT : PATH_PRESETS);
    bool loaded = false;
    if (!file.IsEmpty() && file.Exists())
    {
        // The limit first: the engine sizes the voices' module memory for it
        // while the multi loads.
        engine->SetVoiceLimit(maxVoices);
        // Output is silenced for the whole load. The countdown set afterwards, on success and
        // failure alike, ends the silence after three seconds: 144000 frames at 48000 Hz.
        SetPlayerSilenceCountdown(engine, PlayerPlugin::SILENCE_UNTIL_SET);
        loaded = engine->LoadPatchToSlot(-1, file, fromDefault) == Engine::LOAD_OK;
        SetPlayerSilenceCountdown(engine,
                                  static_cast<uint32_t>(SILENCE_AFTER_LOAD_SECONDS * engine->GetSampleRate()));
        // An unnamed rack marks the default multi: GetPresetName then shows "New Preset", and Init
        // would load the default again.
        if (loaded && fromDefault)
            engine->rack.name = String();
    }
    // Runs even when no file was found, so that the streaming slots and the engine's limit match
    // maxVoices in any case.
    SetMaxVoices(maxVoices);
    // True during this one refresh, so that the editor can tell a newly loaded multi from an
    // ordinary change.
    initialRefresh = true;
    RefreshEditor();
    initialRefresh = false;
    return loaded;
}

bool PlayerUIModel::LoadDefaultMulti()
{
    const bool loaded = LoadMulti(DEFAULT_MULTI, true);
    // Called whether or not the load worked, and before the error box, so the rack is dealt with
    // before the user has to answer.
    if (engine != nullptr)
        defaultinstrument::InstallWhenRackEmpty(*engine);
    if (!loaded)
        AlertBox::Show(String(DEFAULT_MULTI_ERROR), AlertBox::BUTTONS_OK | AlertBox::ICON_ERROR, 0);
    return loaded;
}

std::string PlayerUIModel::GetPresetName() const
{
    if (engine == nullptr || engine->rack.name.IsEmpty())
        return "New Preset";
    return engine->rack.name.CStr();
}

bool PlayerUIModel::ListFiles(const Path& folder, const char* type, std::vector<std::string>& list)
{
    FolderScanner scanner;
    if (folder.IsEmpty() || scanner.Begin(folder, false, false) != SCAN_OK)
        return false;
    while (scanner.Next() == SCAN_OK)
    {
        if (scanner.IsFolder())
            continue;
        String extension = scanner.GetPath().GetExtension();
        // Makes the comparison independent of case on disk; the type must therefore be passed in
        // capitals, like "ZQI".
        extension.ToUpper();
        if (!(extension == type))
            continue;
        std::string name = scanner.GetName().CStr();
        // Cut at the last dot, so "a.b.zqi" is listed as "a.b". Names are appended; the list is
        // not cleared first.
        const size_t dot = name.rfind('.');
        if (dot != std::string::npos)
            name.resize(dot);
        list.push_back(name);
    }
    scanner.End();
    return true;
}

void PlayerUIModel::LoadItemNames()
{
    Path folder = GetContentFolder();
    if (folder.IsEmpty())
        return;
    folder.Append(Path(String("Default"), true));
    std::vector<std::string> names;
    ListFiles(folder, "ZQI", names);
    for (const std::string& name : names)
    {
        // Names shorter than three characters carry no program number.
        const int32_t n = name.size() < 3 ? -1 : LeadingNumber(name.c_str());
        if (n < 1 || n > PROGRAMS)
            continue;
        // A name containing "Set" whose number belongs to a drum kit goes to that kit's item, any
        // other to number - 1. So "001_Piano" fills item 0, and a kit and an instrument may share
        // a number. If two files claim one item, the later one listed wins.
        const int32_t kit = name.find("Set") != std::string::npos ? DrumKitOfProgram(n) : -1;
        itemNames[static_cast<size_t>(kit >= 0 ? FIRST_DRUM_KIT + kit : n - 1)] = name;
    }
}

void PlayerUIModel::SetMaxVoices(int32_t value)
{
    // The setting is written on a change only, but the steps below have their own tests. LoadMulti
    // can thus pass the current value again to bring the streaming slots and the engine into line.
    if (value != maxVoices)
    {
        maxVoices = value;
        if (GP_SettingsStore* store = GP_GetSettingsStore())
            store->SetInt(MAX_VOICES_KEY, value, GP_SettingsStore::SCOPE_USER);
    }
    SettingsValues& settings = Settings::Values();
    // Three streaming slots per voice, so 64 voices need 192. The clients are reallocated only
    // when this number changes, with the wait cursor shown until the block ends.
    if (value * 3 != settings.qsxNumChannelSlots)
    {
        settings.qsxNumChannelSlots = value * 3;
        ScopedCursor wait(ScopedCursor::WAIT);
        StreamingWorker::ReallocateClients();
    }
    if (engine != nullptr)
        engine->SetVoiceLimit(value);
}

void PlayerUIModel::ResetEngine()
{
    if (engine == nullptr)
        return;
    ProcessorProxy* processor = engine->GetHost();
    // Processing is suspended while the voices are released and must be resumed afterwards, or the
    // player would stay silent.
    if (processor != nullptr)
        processor->SuspendProcessing(true);
    engine->ReleaseAllVoices();
    if (processor != nullptr)
        processor->SuspendProcessing(false);
}

void PlayerUIModel::ReadMaxVoicesSetting()
{
    if (GP_SettingsStore* store = GP_GetSettingsStore())
    {
        // The current limit is both the default and the starting value, so it stays in force when
        // nothing is stored.
        int32_t stored = maxVoices;
        if (store->GetInt(MAX_VOICES_KEY, maxVoices, stored, GP_SettingsStore::SCOPE_USER_THEN_MACHINE))
            maxVoices = stored;
    }
}

void PlayerUIModel::Init()
{
    // Must come before the default multi, because LoadMulti gives the engine this limit before it
    // loads.
    ReadMaxVoicesSetting();
    LoadItemNames();
    // A rack with a name already holds a multi, which must not be replaced.
    if (engine != nullptr && engine->rack.name.IsEmpty())
        LoadDefaultMulti();
    // SelectChannel ignores the channel already selected. Going through channel 1 makes the second
    // call take effect in every case, so the engine's edited program is set to that of channel 0.
    SelectChannel(1, false);
    SelectChannel(0, false);
}

void PlayerUIModel::SetChosenItem(int32_t item)
{
    // Choosing the same item again does not restart its preview.
    if (item == chosenItem)
        return;
    chosenItem = item;
    RefreshEditor();
    if (autoAudition && item >= 0 && item <= LAST_ITEM)
        StartPreview(item);
}

void PlayerUIModel::StartPreview(int32_t item)
{
    if (engine == nullptr || item < 0 || item > LAST_ITEM)
        return;
    // Uses the raw name, because the demo files carry the number and underscores that the display
    // name drops.
    const Path file = GetPresetPath(GetItemName(item, true), PATH_DEMOS);
    engine->RequestPreviewStop();
    // The stop is a request, so the old preview gets a short time to end. After the last wait the
    // new one is started even if the engine is not idle yet.
    for (int32_t wait = 0; wait < PREVIEW_WAITS && !engine->IsPreviewIdle(); ++wait)
        GP_Sleep(PREVIEW_WAIT_MS);
    engine->StartFilePreview(file);
}

void PlayerUIModel::StopPreview()
{
    // Does not wait for the end, so IsPreviewPlaying can still be true right after this call.
    if (engine != nullptr)
        engine->RequestPreviewStop();
}

bool PlayerUIModel::IsPreviewPlaying() const
{
    return engine != nullptr && !engine->IsPreviewIdle();
}
