#pragma once

// The one object through which the player's forms read and change the
// engine. It keeps the interface state that is not part of the engine
// (views, pages, selected channel, browser mode, chosen item), the names of
// the 137 items a channel can play (128 General MIDI programs, then 9 drum
// kits), and performs the player's engine operations: script parameters by
// section and name per MIDI channel, program choice, multis and presets,
// the voice limit, sample memory modes and demo previews.
//
// Item values: 0..127 the General MIDI program value + 1 (family value / 8);
// 128 + k drum kit k, loaded as the program DRUM_KIT_PROGRAMS[k] on the drum
// channel 9 (shown as 10). Channel c addresses the program at global index
// c x 128; index -1 addresses the multi's own scripts.
//
// A script slot's title is its description (ScriptSource::description).
//
// Setters end with a refresh of the editor (PlayerEditor::Refresh) when the
// engine has the player's editor as its user-interface service.
//
// GUI thread only. Script values are written without the engine lock; the
// scripts' callbacks are queued under the engine's event lock.

#include "VODivevoUI/Forms/ParamBinding.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class Engine;
class Path;
class PlayerEditor;

// The player processor's output peak of channel 0 or 1 since the last read,
// reset by the read; 0 when the engine is not the player's.
float ReadPlayerOutputPeak(Engine* engine, int32_t channel);
// Sets the player's silence countdown (frames still forced to zero;
// 0xFFFFFFFF keeps the output silent until set again). Nothing when the
// engine is not the player's.
void SetPlayerSilenceCountdown(Engine* engine, uint32_t frames);

class PlayerUIModel
{
public:
    static constexpr int32_t CHANNELS = 16;
    static constexpr int32_t DRUM_CHANNEL = 9;
    static constexpr int32_t PROGRAMS = 128;
    static constexpr int32_t DRUM_KITS = 9;
    static constexpr int32_t ITEMS = PROGRAMS + DRUM_KITS;
    static constexpr int32_t FIRST_DRUM_KIT = PROGRAMS;
    static constexpr int32_t LAST_ITEM = ITEMS - 1;
    static constexpr std::array<int32_t, DRUM_KITS> DRUM_KIT_PROGRAMS{1, 9, 17, 25, 26, 33, 41, 49, 57};
    static constexpr int32_t NO_FAMILY = 17;
    static constexpr int32_t DRUM_FAMILY = 16;
    static constexpr int32_t SCRIPT_SLOTS = 5;
    static constexpr int32_t DEFAULT_MAX_VOICES = 50;
    static constexpr const char* DEFAULT_MULTI = "GM";
    static constexpr const char* DEFAULT_MULTI_ERROR = "ERROR: Can't load default multi!";
    static constexpr const char* FATAL_TEXT = "Fatal error!";
    static constexpr const char* INSTRUMENT_DRAG_NAME = "VODivevo.DragDropInstrument";
    static constexpr const char* DRUMKIT_DRAG_NAME = "VODivevo.DragDropDrumkit";
    // Content folders of GetPresetPath.
    static constexpr int32_t PATH_DEFAULT = 0;
    static constexpr int32_t PATH_PRESETS = 1;
    static constexpr int32_t PATH_DEMOS = 2;

    PlayerUIModel();
    ~PlayerUIModel();
    PlayerUIModel(const PlayerUIModel&) = delete;
    PlayerUIModel& operator=(const PlayerUIModel&) = delete;

    void SetEngine(Engine* value) noexcept { engine = value; }
    Engine* GetEngine() const noexcept { return engine; }
    // The editor the engine shows through, or null.
    PlayerEditor* GetEditor() const;
    // PlayerEditor::Refresh of that editor.
    void RefreshEditor();

    // ---- Channels and items
    static int32_t ProgramIndexOfChannel(int32_t channel) noexcept;
    static int32_t SlotOfChannel(int32_t channel) noexcept;
    // The item whose name is the channel's program's name; -1 for none.
    int32_t GetItemOfChannel(int32_t channel) const;
    // 17 without program, 16 on the drum channel, else the General MIDI
    // family of the number that starts the program's name (17 when that
    // number is missing or out of range).
    int32_t GetChannelFamily(int32_t channel) const;
    static std::string GetFamilyName(int32_t value);
    std::string GetItemName(int32_t value, bool raw) const;
    // Drops the first four characters (the number and its separator) and
    // turns underscores into blanks; four characters or fewer give "".
    static std::string GetDisplayName(const std::string& name);
    void SetItemName(int32_t value, const std::string& name);

    // ---- Selectors
    int32_t GetViewMode() const noexcept { return viewMode; }
    int32_t GetBrowserMode() const noexcept { return browserMode; }
    int32_t GetQuickEditPage() const noexcept { return quickEditPage; }
    int32_t GetAllChannels() const noexcept { return allChannels; }
    int32_t GetChorusReverbPage() const noexcept { return chorusReverbPage; }
    int32_t GetEqLimiterPage() const noexcept { return eqLimiterPage; }
    int32_t GetVolumePage() const noexcept { return volumePage; }
    int32_t GetSelectedChannel() const noexcept { return selectedChannel; }
    int32_t GetPreviousChannel() const noexcept { return previousChannel; }
    int32_t GetChosenItem() const noexcept { return chosenItem; }
    bool GetAutoAudition() const noexcept { return autoAudition; }
    int32_t GetSampleMemoryMode() const noexcept { return sampleMemoryMode; }
    int32_t GetMaxVoices() const noexcept { return maxVoices; }
    uint32_t GetInstrumentDragType() const noexcept { return instrumentDragType; }
    uint32_t GetDrumkitDragType() const noexcept { return drumkitDragType; }
    bool IsChoosingProgram() const noexcept { return choosingProgram; }
    bool IsInitialRefresh() const noexcept { return initialRefresh; }
    void SetInitialRefresh(bool value) noexcept { initialRefresh = value; }
    bool IsTaskRunning() const noexcept { return taskRunning; }
    void SetTaskRunning(bool value) noexcept { taskRunning = value; }

    void SetViewMode(int32_t value);
    void SetChorusReverbPage(int32_t value);
    void SetEqLimiterPage(int32_t value);
    void SetVolumePage(int32_t value);
    void SetAllChannels(int32_t value);
    void SetAutoAudition(bool value);
    void ToggleQuickEditPage(int32_t page);
    void SetBrowserMode(int32_t mode);
    void SelectChannel(int32_t channel, bool remember);
    void SetMidiChannel(int32_t channel, int32_t midiChannel);
    void SetSampleMemoryMode(int32_t mode);

    // ---- Parameters
    bool FindParameter(const ParamBinding& binding, int32_t programIndex, int32_t& scriptSlot,
                       int32_t& index) const;
    // The shown value: buttons 0 or 1, menus the entry, value edits the
    // value over the third declared number, knobs the position in their
    // range (raw: the value less the range's base). 0 when not found.
    float GetParameter(const ParamBinding& binding, int32_t programIndex, bool raw) const;
    // A label's text; "" when not found.
    std::string GetParameterText(const ParamBinding& binding, int32_t programIndex) const;
    void SetParameterOn(const ParamBinding& binding, int32_t programIndex, float value);
    void SetParameter(const ParamBinding& binding, int32_t programIndex, float value);
    // The main form's periodic poll for script pages that changed.
    void PollScriptChanges();

    // ---- Programs, presets, engine
    // Loads the item on the channel through the multi script
    // "Load / MIDI-Filter". Items outside 128..136 on the drum channel and
    // outside 0..136 elsewhere (or a channel outside 0..15) are ignored
    // (false).
    bool ChooseProgram(int32_t channel, int32_t item);
    // The wait after each of ChooseProgram's three writes (100 ms), in
    // which the audio thread runs the script.
    void SetChoiceSettleMs(uint32_t value) noexcept { choiceSettleMs = value; }
    // Folder kind PATH_DEFAULT, PATH_PRESETS (".zqm") or PATH_DEMOS (".wav").
    static Path GetPresetPath(const std::string& name, int32_t kind);
    bool SavePreset(const std::string& name);
    bool LoadMulti(const std::string& name, bool fromDefault);
    // LoadMulti("GM", true); a failure shows DEFAULT_MULTI_ERROR. A rack
    // left empty gets the built-in instrument.
    bool LoadDefaultMulti();
    std::string GetPresetName() const;
    static bool ListFiles(const Path& folder, const char* type, std::vector<std::string>& list);
    void LoadItemNames();
    void SetMaxVoices(int32_t value);
    // The voice limit becomes the setting "maxGlobalVoices" (per user, then
    // per machine), unchanged when it is not stored. Nothing is applied.
    void ReadMaxVoicesSetting();
    void ResetEngine();
    void Init();

    void SetChosenItem(int32_t item);
    void StartPreview(int32_t item);
    void StopPreview();
    bool IsPreviewPlaying() const;

private:
    // The title of a script slot of the program (or the multi for -1); null
    // when the program does not exist.
    const char* SlotTitle(int32_t programIndex, int32_t slot) const;
    // Runs Refresh when value differs from field.
    void Change(int32_t& field, int32_t value);

    Engine* engine = nullptr;
    int32_t browserMode = 0;
    int32_t quickEditPage = 0;
    int32_t allChannels = 0;
    int32_t viewMode = 0;
    int32_t chorusReverbPage = 2;
    int32_t eqLimiterPage = 2;
    int32_t volumePage = 1;
    int32_t sampleMemoryMode = 0;
    bool autoAudition = false;
    int32_t chosenItem = -1;
    int32_t previousChannel = 0;
    int32_t selectedChannel = 0;
    uint32_t instrumentDragType = 0;
    uint32_t drumkitDragType = 0;
    bool choosingProgram = false;
    bool initialRefresh = false;
    bool taskRunning = false;
    int32_t maxVoices = DEFAULT_MAX_VOICES;
    uint32_t choiceSettleMs = 100;
    std::array<std::string, ITEMS> itemNames;
};
