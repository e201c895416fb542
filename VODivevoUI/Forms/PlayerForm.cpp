/*
 * Turns control changes, key presses and timer ticks on the player panel into calls on the
 * engine's PlayerPlugin, and copies the player's state back to the controls. OnLoaded looks the
 * controls up and must have run before the rest can work, which is why several methods test a
 * control pointer first. Commands change the player; Refresh and the timer-driven UpdateDisplay
 * then read it back. The flag midiLoaded, set by LoadCommand, decides whether starting and
 * rendering go ahead or end in a message box.
 */
#include "VODivevoUI/Forms/PlayerForm.h"

#include "VODivevoUI/Dialogs/RenderCommand.h"
#include "VODivevoUI/Dialogs/RenderProgressDialog.h"
#include "VODivevoUI/Forms/PlayerEditor.h"
#include "VODivevoUI/Forms/PlayerUIModel.h"
#include "ab/src/EngineHost.h"
#include "engine/core/Engine.h"
#include "gp/src/Common/GP_FileTypes.h"
#include "gp/src/Common/GP_MessageBox.h"
#include "gp/src/Common/GP_Path.h"
#include "gp/src/Common/GP_SettingsStore.h"
#include "kelt/src/Controls/LabelControl_Kelt.h"
#include "kelt/src/Controls/SwitchControl_Kelt.h"
#include "kelt/src/Controls/ValueEditControl_Kelt.h"
#include "kelt/src/Controls/Value_Kelt.h"
#include "plugin/PlayerPlugin.h"
#include "uia/src/UIA_Events.h"
#include "uia/src/UIA_FileDialog.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace
{
// The multi script's switch of the panel: shows and sets "PM_On_Off".
const ParamBinding PROGRAM_BINDING{PlayerForm::PROGRAM_SWITCH, ParamKind::BUTTON, 0, "Load / MIDI-Filter",
                                   "PM_On_Off", 0, 0, 0};

// Gives an empty string when there is no settings store, which ChooseFile takes as "no remembered
// location".
std::string ReadLocation(const char* name)
{
    std::string text;
    if (GP_SettingsStore* store = GP_GetSettingsStore())
        store->GetString(name, "", text, GP_SettingsStore::SCOPE_USER_THEN_MACHINE);
    return text;
}

// Writes to the user scope, the first one ReadLocation names, so the next dialog starts from this
// text.
void WriteLocation(const char* name, const std::string& text)
{
    if (GP_SettingsStore* store = GP_GetSettingsStore())
        store->SetString(name, text.c_str(), GP_SettingsStore::SCOPE_USER);
}

// Runs a file dialog of the kind over the window, starting at the remembered
// location when it is a path; true with the chosen path when confirmed.
bool ChooseFile(int32_t kind, const char* title, GP_FileTypeGroup* group, const std::string& location,
                UIA_WindowController* owner, GP_Path& chosen)
{
    UIA_FileDialog dialog;
    if (!location.empty())
    {
        GP_Path start;
        // Text that does not make a path is dropped, and the dialog then opens without a start
        // path.
        if (start.Set(location))
            dialog.SetPath(start);
    }
    dialog.SetTitle(title);
    dialog.AddGroup(group);
    if (!dialog.Run(kind, owner))
        return false;
    chosen = dialog.GetResultPath();
    return true;
}
} // namespace

// The cast gives null when the engine's host is not a PlayerPlugin, so callers must test the
// result even when an engine is present.
PlayerPlugin* PlayerForm::GetPlayer() const
{
    Engine* engine = GetEngine();
    return engine == nullptr ? nullptr : dynamic_cast<PlayerPlugin*>(engine->GetHost());
}

void PlayerForm::OnLoaded()
{
    // Read before the base call, which may change it. A repeated call then returns early and does
    // not look the controls up or add the listeners a second time.
    const bool loadedBefore = IsLoaded();
    BaseForm::OnLoaded();
    if (loadedBefore)
        return;
    const char* switchType = SwitchControl_Kelt::GetTypeNameStatic();
    tempoField = static_cast<ValueEditControl_Kelt*>(RequireControl(TEMPO_FIELD, ValueEditControl_Kelt::GetTypeNameStatic()));
    SwitchControl_Kelt** switches[] = {&loadSwitch, &renderSwitch, &playSwitch, &rewindSwitch,
                                       &loopSwitch, &tempoUp,      &tempoDown};
    // Runs parallel to the array above: entry i here is the control id for the pointer at entry i
    // there. Adding a switch means adding it to both at the same position.
    const int32_t ids[] = {LOAD_SWITCH, RENDER_SWITCH, PLAY_SWITCH, REWIND_SWITCH, LOOP_SWITCH, TEMPO_UP, TEMPO_DOWN};
    for (size_t i = 0; i < std::size(ids); ++i)
        *switches[i] = static_cast<SwitchControl_Kelt*>(RequireControl(ids[i], switchType));
    const char* labelType = LabelControl_Kelt::GetTypeNameStatic();
    timeLabel = static_cast<LabelControl_Kelt*>(RequireControl(TIME_LABEL, labelType));
    fileLabel = static_cast<LabelControl_Kelt*>(RequireControl(FILE_LABEL, labelType));
    // Listeners are added after all pointers are set, so an event they bring to OnControlEvent
    // finds the controls in place.
    tempoField->AddListener(this);
    for (SwitchControl_Kelt** control : switches)
        (*control)->AddListener(this);
    fileLabel->SetText(EMPTY_NAME);
    BindControl(PROGRAM_BINDING);
}

void PlayerForm::Refresh()
{
    BaseForm::Refresh();
    PlayerPlugin* player = GetPlayer();
    // The file label is the last pointer OnLoaded sets, so testing it covers the loop switch used
    // below as well.
    if (player == nullptr || fileLabel == nullptr)
        return;
    const std::string name = player->GetMidiFileName();
    fileLabel->SetTextFromString(name.empty() ? std::string(EMPTY_NAME) : name);
    loopSwitch->SetState(player->IsLooping() ? 1 : 0);
}

// Zero or negative frames and a rate of 0 give "00:00:00.00". The hours are not wrapped, so a very
// long position widens the first field instead of starting again at 00.
std::string PlayerForm::FormatPlayTime(int64_t frames, uint32_t rate)
{
    int64_t hundredths = 0;
    // Whole seconds and the remainder are scaled separately, so the full frame count is not
    // multiplied by 100 and cannot overflow that way. With 100000 frames at 44100: 2 seconds give
    // 200, the remaining 11800 frames give 26, and the text is "00:00:02.26".
    if (frames > 0 && rate > 0)
        hundredths = frames / rate * 100 + frames % rate * 100 / rate;
    char text[48];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%02d", static_cast<int32_t>(hundredths / 360000),
                  static_cast<int32_t>(hundredths / 6000 % 60), static_cast<int32_t>(hundredths / 100 % 60),
                  static_cast<int32_t>(hundredths % 100));
    return text;
}

void PlayerForm::UpdateDisplay()
{
    // Runs on each timer event, so every control is written only when its shown value differs from
    // the player's. This also puts the play switch back to 0 when a start was refused or playback
    // ended by itself.
    PlayerPlugin* player = GetPlayer();
    if (player == nullptr || timeLabel == nullptr)
        return;
    const EngineHost* host = player->GetHost();
    const std::string time =
        FormatPlayTime(player->GetPlayPositionFrames(), host != nullptr ? host->GetProcessingRate() : 0);
    if (time != timeLabel->GetPanel().GetText())
        timeLabel->SetTextFromString(time);
    const int32_t playing = player->IsPlaying() ? 1 : 0;
    if (playSwitch->GetState() != playing)
        playSwitch->SetState(playing);
    const float tempo = player->GetTempo();
    if (tempoField->GetValue().ToFloat() != tempo)
        tempoField->SetValue(Value_Kelt(tempo), false, 0, nullptr, true);
}

bool PlayerForm::OnEvent(uint32_t id, void* param)
{
    // The base class sees the event first and its answer is what the caller gets, also when a
    // shortcut below acted on the key.
    const bool answer = BaseForm::OnEvent(id, param);
    if (id == UIA_Event::TIMER)
        UpdateDisplay();
    else if (id == UIA_Event::KEY_DOWN && param != nullptr)
    {
        // Shortcuts are skipped while the editor reports that a control has the keyboard;
        // otherwise typing a space or digit into a field would also control playback. The code is
        // cut to its low 16 bits before OnKey compares it.
        PlayerEditor* editor = GetEditor();
        if (editor == nullptr || !editor->HasKeyboardControl())
            OnKey(static_cast<const UIA_KeyDownEvent*>(param)->keyCode & 0xFFFFu);
    }
    return answer;
}

void PlayerForm::ShowMessage(const char* text)
{
    GP_MessageBox(text, GP_BUTTONS_OK, GP_ANSWER_NONE);
}

void PlayerForm::Start()
{
    if (PlayerPlugin* player = GetPlayer())
    {
        if (midiLoaded)
            player->Start();
        else
            ShowMessage(NO_FILE_TEXT);
    }
}

void PlayerForm::StepTempo(float delta)
{
    PlayerPlugin* player = GetPlayer();
    if (player == nullptr)
        return;
    // Starts from the field's value, not the player's tempo, and leaves the field alone;
    // UpdateDisplay shows the result on the next tick. A delta of 0 therefore just hands the
    // field's value, held within its range, to the player.
    const float tempo = tempoField->GetValue().ToFloat() + delta;
    player->SetTempo(std::clamp(tempo, tempoField->GetMinimum().ToFloat(), tempoField->GetMaximum().ToFloat()));
}

void PlayerForm::StepTempoField(float delta)
{
    // Unlike StepTempo, this writes the field first, so a repeated key steps on from the new value
    // without waiting for a tick. From 120 with a delta of 1 the field becomes 121, and
    // StepTempo(0) passes 121 to the player.
    const float tempo = std::clamp(tempoField->GetValue().ToFloat() + delta, tempoField->GetMinimum().ToFloat(),
                                   tempoField->GetMaximum().ToFloat());
    tempoField->SetValue(Value_Kelt(tempo), false, 0, nullptr, true);
    StepTempo(0.0f);
}

void PlayerForm::OnKey(uint32_t code)
{
    PlayerPlugin* player = GetPlayer();
    if (player == nullptr || tempoField == nullptr)
        return;
    switch (code)
    {
    case KEY_PAGE_UP:
        StepTempoField(1.0f);
        break;
    case KEY_PAGE_DOWN:
        StepTempoField(-1.0f);
        break;
    case KEY_HOME:
    case KEY_PAD_DECIMAL:
        player->StopAndRewind();
        Refresh();
        break;
    case KEY_ENTER:
    case KEY_PAD_SEPARATOR:
        // Enter does nothing during playback, while Space toggles. Without a loaded file Start
        // shows the message and the panel needs no refresh.
        if (!player->IsPlaying())
        {
            Start();
            if (midiLoaded)
                Refresh();
        }
        break;
    case KEY_PAD_0:
        if (player->IsPlaying())
        {
            player->Stop();
            Refresh();
        }
        break;
    case KEY_SPACE:
        if (player->IsPlaying())
            player->Stop();
        else if (!midiLoaded)
        {
            // The break leaves the switch before the shared Refresh, since nothing has changed.
            ShowMessage(NO_FILE_TEXT);
            break;
        }
        else
            player->Start();
        Refresh();
        break;
    case KEY_END:
    case KEY_PAD_DIVIDE:
        player->SetLoop(!player->IsLooping());
        Refresh();
        break;
    default:
        break;
    }
}

bool PlayerForm::OnControlEvent(int32_t controlId, uint32_t eventId, void* payload)
{
    const bool answer = BaseForm::OnControlEvent(controlId, eventId, payload);
    // Other event kinds, and events arriving before OnLoaded has set the controls, get the base
    // class's answer.
    if (eventId != UIA_Event::CONTROL_CHANGED || tempoField == nullptr)
        return answer;
    PlayerPlugin* player = GetPlayer();
    switch (controlId)
    {
    case LOAD_SWITCH:
        LoadCommand();
        return true;
    case RENDER_SWITCH:
        if (midiLoaded)
            RenderCommand();
        else
            ShowMessage(NO_FILE_TEXT);
        return true;
    case TEMPO_UP:
        StepTempo(1.0f);
        return true;
    case TEMPO_DOWN:
        StepTempo(-1.0f);
        return true;
    case TEMPO_FIELD:
        StepTempo(0.0f);
        return true;
    case REWIND_SWITCH:
        if (player != nullptr)
            player->StopAndRewind();
        return true;
    case PLAY_SWITCH:
        // The switch has already changed when the event arrives, so its state is the wanted one:
        // nonzero asks to start, 0 to stop.
        if (playSwitch->GetState() != 0)
            Start();
        else if (player != nullptr)
            player->Stop();
        return true;
    case LOOP_SWITCH:
        if (player != nullptr)
            player->SetLoop(loopSwitch->GetState() != 0);
        return true;
    default:
        return answer;
    }
}

void PlayerForm::LoadCommand()
{
    PlayerPlugin* player = GetPlayer();
    PlayerEditor* editor = GetEditor();
    GP_Path chosen;
    if (!ChooseFile(UIA_FileDialog::KIND_OPEN, "Load", GP_FileTypes::GetGroup(GP_FileTypes::GROUP_MIDI),
                    ReadLocation(MIDI_LOCATION), editor != nullptr ? editor->GetHostWindow() : nullptr, chosen))
        return;
    // Remembered as soon as the choice is confirmed, so the folder is kept even when there is no
    // player or the load fails.
    WriteLocation(MIDI_LOCATION, chosen.GetText());
    if (player == nullptr)
        return;
    // Playback stops before the song and the multi are replaced. The default multi comes before
    // the song's program changes, because loading it afterwards would replace the programs they
    // chose.
    player->StopAndRewind();
    if (GetModel() != nullptr)
        GetModel()->LoadDefaultMulti();
    midiLoaded = player->LoadMidiFile(chosen);
    // One entry per MIDI channel; a negative entry posts nothing, so that channel keeps the
    // default multi's program.
    int32_t programs[PlayerPlugin::MIDI_CHANNELS];
    player->GetChannelPrograms(programs);
    if (Engine* engine = GetEngine())
        for (int32_t channel = 0; channel < PlayerPlugin::MIDI_CHANNELS; ++channel)
            if (programs[channel] >= 0)
                engine->PostMidiEvent(PlayerUIModel::ProgramIndexOfChannel(channel), PROGRAM_CHANGE,
                                      programs[channel], false);
    Refresh();
}

void PlayerForm::RenderCommand()
{
    PlayerPlugin* player = GetPlayer();
    PlayerEditor* editor = GetEditor();
    UIA_WindowController* host = editor != nullptr ? editor->GetHostWindow() : nullptr;
    GP_Path chosen;
    GP_FileType* wav = GP_FileTypes::GetType(GP_FileTypes::WAV);
    if (!ChooseFile(UIA_FileDialog::KIND_SAVE, "Save as", wav != nullptr ? wav->GetGroup() : nullptr,
                    ReadLocation(RENDER_LOCATION), host, chosen))
        return;
    WriteLocation(RENDER_LOCATION, chosen.GetText());
    if (player == nullptr)
        return;

    // Declared before the dialog, so it outlives it on every way out; the dialog works with what
    // Begin returned. Opening the target first means a file that cannot be opened ends here,
    // before any dialog exists.
    RenderFileJob render(*player);
    switch (render.OpenTarget(chosen, 16))
    {
    case RenderFileStatus::OK:
        break;
    case RenderFileStatus::CANNOT_OPEN_FILE:
        ShowMessage(OPEN_FILE_ERROR);
        return;
    default:
        ShowMessage(OPEN_STREAM_ERROR);
        return;
    }
    // The dialog's worker starts with it; one that cannot leaves the player,
    // the engine and the host as they are.
    auto dialog = std::make_unique<RenderProgressDialog>();
    if (!dialog->WorkerRuns())
    {
        ShowMessage(RENDER_THREAD_ERROR);
        return;
    }
    dialog->Setup(GetResourceContainer(), render.Begin());
    if (dialog->GetForm().IsLoaded())
        dialog->RunModal(host);
    // The dialog closed itself once the worker was idle; when it could not
    // be shown the job runs to its end here.
    dialog->FinishJob();
    // End is given the dialog's worker, so the dialog must still exist here. It is destroyed
    // afterwards, before a possible error box, so that the box does not appear together with the
    // progress dialog.
    const RenderFileResult result = render.End(dialog->GetForm().GetWorker());
    Refresh();
    dialog.reset();
    if (result.status != RenderFileStatus::OK)
        ShowMessage(WRITE_FILE_ERROR);
}
