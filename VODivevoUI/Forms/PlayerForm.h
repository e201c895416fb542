#pragma once

// The player panel (FRM 7, form class "Player"): loads a Standard MIDI File
// into the player processor, starts, stops and rewinds it, switches
// looping, sets the tempo, shows the play time and the file name, and
// renders the loaded song to a WAV file behind the render dialog
// (VODivevoUI/Dialogs/RenderProgressDialog.h). The same commands work from
// the computer keyboard while nothing is being typed.
//
// The player keeps its own state (playing, looping, tempo, position, file
// name); the form only shows it, on every tick, so the display follows the
// player also when playback changes by itself.
//
// Messages are OK boxes of the framework. The settings "lastMidiLocation"
// and "lastRenderLocation" hold the last chosen paths; they are written
// only after a confirmed choice.
//
// GUI thread only, except the render itself, which runs on the render
// dialog's worker while the GUI thread waits in the modal dialog.

#include "VODivevoUI/Forms/BaseForm.h"

#include <cstdint>
#include <string>

class LabelControl_Kelt;
class PlayerPlugin;
class SwitchControl_Kelt;
class ValueEditControl_Kelt;

class PlayerForm : public BaseForm
{
public:
    static constexpr int32_t LOAD_SWITCH = 3;
    static constexpr int32_t RENDER_SWITCH = 4;
    static constexpr int32_t TEMPO_UP = 5;
    static constexpr int32_t TEMPO_DOWN = 6;
    static constexpr int32_t PROGRAM_SWITCH = 7;
    static constexpr int32_t TEMPO_FIELD = 8;
    static constexpr int32_t REWIND_SWITCH = 12;
    static constexpr int32_t PLAY_SWITCH = 14;
    static constexpr int32_t FILE_LABEL = 16;
    static constexpr int32_t TIME_LABEL = 17;
    static constexpr int32_t LOOP_SWITCH = 21;

    // Key codes of the GUI library.
    static constexpr uint32_t KEY_ENTER = 13;
    static constexpr uint32_t KEY_SPACE = 19;
    static constexpr uint32_t KEY_HOME = 22;
    static constexpr uint32_t KEY_END = 23;
    static constexpr uint32_t KEY_PAGE_UP = 24;
    static constexpr uint32_t KEY_PAGE_DOWN = 25;
    static constexpr uint32_t KEY_PAD_0 = 144;
    static constexpr uint32_t KEY_PAD_DIVIDE = 154;
    static constexpr uint32_t KEY_PAD_DECIMAL = 158;
    static constexpr uint32_t KEY_PAD_SEPARATOR = 159;

    // Event kind of Engine::PostMidiEvent for a program change.
    static constexpr int32_t PROGRAM_CHANGE = 130;

    static constexpr const char* NO_FILE_TEXT = "No MIDI file loaded!";
    static constexpr const char* OPEN_FILE_ERROR = "ERROR: Can't open file!";
    static constexpr const char* OPEN_STREAM_ERROR = "ERROR: Can't open stream!";
    static constexpr const char* RENDER_THREAD_ERROR = "ERROR: Can't start rendering!";
    static constexpr const char* WRITE_FILE_ERROR = "ERROR: Can't write file!";
    static constexpr const char* EMPTY_NAME = "(Empty)";
    static constexpr const char* MIDI_LOCATION = "lastMidiLocation";
    static constexpr const char* RENDER_LOCATION = "lastRenderLocation";

    void OnLoaded() override;
    // Base refresh, then the file name and the loop state.
    void Refresh() override;
    // The periodic display (2) and the keyboard shortcuts (1100).
    bool OnEvent(uint32_t id, void* param) override;
    bool OnControlEvent(int32_t controlId, uint32_t eventId, void* payload) override;

    // The engine's player, or null.
    PlayerPlugin* GetPlayer() const;
    bool IsMidiLoaded() const { return midiLoaded; }

    // "%02d:%02d:%02d.%02d" of a position in frames at the rate (whole
    // hundredths, rounded down).
    static std::string FormatPlayTime(int64_t frames, uint32_t rate);

    // The commands, also run by the switches and keys.
    void LoadCommand();
    void RenderCommand();

private:
    void UpdateDisplay();
    void OnKey(uint32_t code);
    // The tempo field stepped by delta within its range, then the player's
    // tempo set to it.
    void StepTempoField(float delta);
    // The player's tempo set to the field's value plus delta, within the
    // field's range.
    void StepTempo(float delta);
    void Start();
    static void ShowMessage(const char* text);

    bool midiLoaded = false;
    SwitchControl_Kelt* loadSwitch = nullptr;
    SwitchControl_Kelt* renderSwitch = nullptr;
    SwitchControl_Kelt* playSwitch = nullptr;
    SwitchControl_Kelt* rewindSwitch = nullptr;
    SwitchControl_Kelt* loopSwitch = nullptr;
    SwitchControl_Kelt* tempoUp = nullptr;
    SwitchControl_Kelt* tempoDown = nullptr;
    LabelControl_Kelt* timeLabel = nullptr;
    LabelControl_Kelt* fileLabel = nullptr;
    ValueEditControl_Kelt* tempoField = nullptr;
};
