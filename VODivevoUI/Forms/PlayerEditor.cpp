#include "VODivevoUI/Forms/PlayerEditor.h"

#include "VODivevoUI/Dialogs/AboutDialog.h"
#include "VODivevoUI/Dialogs/OptionsDialog.h"
#include "VODivevoUI/Dialogs/ProgressDialog.h"
#include "VODivevoUI/Dialogs/UITask.h"
#include "VODivevoUI/Forms/BaseForm.h"
#include "VODivevoUI/Forms/MainForm.h"
#include "VODivevoUI/Forms/PlayerUIModel.h"
#include "engine/content/Settings.h"
#include "engine/core/Engine.h"
#include "gp/src/Common/GP_Thread.h"
#include "kelt/src/Framework/ScopedCursor_Kelt.h"
#include "uia/src/UIA_Events.h"

#include <new>

namespace
{
// Semitone offsets of the computer keyboard by key position (the GUI key
// code of that position on a US layout): the lower row from Z, the upper
// row from Q, an octave higher.
struct KeyNote
{
    uint32_t position;
    int32_t offset;
};
constexpr KeyNote KEY_NOTES[] = {
    {90, 0},  {83, 1},  {88, 2},  {68, 3},  {67, 4},  {86, 5},  {71, 6},  {66, 7},  {72, 8},  {78, 9},
    {74, 10}, {77, 11}, {15, 12}, {76, 13}, {16, 14}, {10, 15}, {17, 16}, {81, 12}, {50, 13}, {87, 14},
    {51, 15}, {69, 16}, {82, 17}, {53, 18}, {84, 19}, {54, 20}, {89, 21}, {55, 22}, {85, 23}, {73, 24},
    {57, 25}, {79, 26}, {48, 27}, {80, 28}, {7, 29},  {4, 30},  {8, 31},
};
constexpr int32_t BASE_PLAIN = 36;
constexpr int32_t BASE_SHIFT = 60;
constexpr int32_t BASE_SHIFT_CTRL = 12;
} // namespace

PlayerEditor::PlayerEditor()
{
    model.reset(new (std::nothrow) PlayerUIModel);
    mainForm.reset(new (std::nothrow) MainForm);
    if (!lock.Create())
        throw std::bad_alloc();
    // The root form is there from the start, so that a host that asks for
    // the editor's size before the first switch-on gets the form's.
    ShowMainForm();
}

PlayerEditor::~PlayerEditor()
{
    busyCursor.reset();
    RemoveAll();
    mainForm.reset();
    model.reset();
    lock.Destroy();
}

void PlayerEditor::AttachEngine(Engine* value)
{
    engine = value;
    if (model != nullptr)
        model->SetEngine(value);
}

void PlayerEditor::ShowMainForm()
{
    if (mainForm == nullptr)
        return;
    if (FindEntry(mainForm.get()) == nullptr)
    {
        // The player's pictures and fonts: picture map 1 and font map 1 of
        // the module. Without them the forms draw from colours alone.
        resources.Init(1, 1);
        if (resources.IsInitialised())
            mainForm->SetResourceContainer(&resources);
        AppendFormFromResource(mainForm.get(), MAIN_FORM_ID, true);
        UpdateLayout(GetSurface(), false);
    }
    mainForm->SetModel(model.get());
}

void PlayerEditor::OnEngineRefresh()
{
    if (model != nullptr && !modelInitialised)
    {
        modelInitialised = true;
        model->Init();
    }
    if (model != nullptr)
        model->SetInitialRefresh(true);
    Refresh();
    if (model != nullptr)
        model->SetInitialRefresh(false);
    UpdateLayout(GetSurface(), false);
    LayoutChanged(nullptr);
}

void PlayerEditor::RunTask(EngineTaskFunction task, void* record)
{
    if (task == nullptr)
        return;
    const bool wasRunning = model != nullptr && model->IsTaskRunning();
    if (model != nullptr)
        model->SetTaskRunning(true);
    UITask job(this, task, record);
    if (job.Start())
    {
        // While the worker runs, the forms keep ticking in the dialog's
        // loop but stay out of the rack (TryLock fails), also when this
        // thread holds the editor lock around the task.
        ++tasksOnWorker;
        ShowTaskProgressDialog(GetHostWindow(), engine, job);
        job.Join();
        --tasksOnWorker;
    }
    else
    {
        // No thread: the task runs here, without a dialog that would wait
        // for a done flag no thread sets.
        job.RunHere();
    }
    if (model != nullptr)
        model->SetTaskRunning(wasRunning);
}

int32_t PlayerEditor::ResolveMissingSamples(const Path&, std::vector<PathSubstitution>&)
{
    return 0;
}

void PlayerEditor::ShowBusyCursor(bool on)
{
    if (on && busyCursor == nullptr)
        busyCursor = std::make_unique<ScopedCursor>(ScopedCursor::WAIT);
    else if (!on)
        busyCursor.reset();
}

bool PlayerEditor::TryLock(bool quiet)
{
    if (tasksOnWorker == 0 && lock.TryEnter())
        return true;
    if (!quiet)
        refreshPending = true;
    return false;
}

void PlayerEditor::Unlock()
{
    lock.Leave();
}

void PlayerEditor::SetLocked(bool locked)
{
    if (locked)
    {
        lock.Enter();
        return;
    }
    lock.Leave();
    GP_Sleep(UNLOCK_PAUSE_MS);
}

void PlayerEditor::Refresh()
{
    if (!TryLock(false))
        return;
    if (mainForm != nullptr)
        mainForm->Refresh();
    Unlock();
}

void PlayerEditor::UpdateBoundControls()
{
    if (mainForm != nullptr)
        mainForm->UpdateBoundControls();
}

bool PlayerEditor::OnEvent(uint32_t id, void* param)
{
    const bool taken = TryLock(true);
    bool answer = false;
    // While the lock is held elsewhere, mouse, key and command events do not
    // reach the forms.
    if (taken || id < UIA_Event::MOUSE_BUTTON || id > UIA_Event::DRAG_OVER)
        answer = FormWindow_Kelt::OnEvent(id, param);

    if (id == UIA_Event::COMMAND && param != nullptr)
    {
        const int32_t command = static_cast<const UIA_CommandEvent*>(param)->command;
        if (command == COMMAND_ABOUT)
            ShowAbout("About");
        else if (command == COMMAND_OPTIONS)
            ShowOptions();
    }
    else if (id == UIA_Event::TIMER)
    {
        if (refreshPending)
        {
            refreshPending = false;
            Refresh();
        }
        if (engine != nullptr)
        {
            engine->StopFilePreviewNow();
            engine->ClearHeldNotes(false);
        }
    }
    else if (id == UIA_Event::KEY_UP && param != nullptr && !HasKeyboardControl())
    {
        const auto* key = static_cast<const UIA_KeyUpEvent*>(param);
        PlayComputerKey(key->keyCode, key->physicalKey, false);
    }
    else if (id == UIA_Event::KEY_DOWN && param != nullptr && !HasKeyboardControl())
    {
        const auto* key = static_cast<const UIA_KeyDownEvent*>(param);
        if (key->firstPress != 0)
            PlayComputerKey(key->keyCode, key->physicalKey, true);
        if (taken && model != nullptr)
        {
            const uint32_t code = key->keyCode & 0xFFFFu;
            if (code == KEY_F1)
                model->SetViewMode(0);
            else if (code == KEY_F3)
                model->SetViewMode(1);
            else if (code == KEY_F2)
            {
                const int32_t mode = model->GetBrowserMode();
                if (mode >= 0 && mode <= 2)
                    model->SetBrowserMode((mode + 1) % 3);
            }
        }
    }
    if (taken)
        Unlock();
    return answer;
}

int32_t PlayerEditor::KeyOffset(uint32_t physicalKey)
{
    for (const KeyNote& key : KEY_NOTES)
        if (key.position == physicalKey)
            return key.offset;
    return -1;
}

void PlayerEditor::PlayComputerKey(uint32_t keyCode, uint32_t physicalKey, bool down)
{
    if (engine == nullptr || model == nullptr || physicalKey >= KEY_POSITIONS)
        return;
    HeldKey& held = heldKeys[physicalKey];
    if (!down)
    {
        // The release ends the note the press started, whatever the
        // modifiers or the selected channel are now.
        if (held.note >= 0)
            engine->PostMidiEvent(held.programIndex, held.note, 0, false);
        held = HeldKey{};
        return;
    }
    const int32_t p = PlayerUIModel::ProgramIndexOfChannel(model->GetSelectedChannel());
    const int32_t offset = KeyOffset(physicalKey);
    if (p < 0 || offset < 0)
        return;
    const bool shift = (keyCode & UIA_Modifier::SHIFT) != 0;
    const bool ctrl = (keyCode & UIA_Modifier::CTRL) != 0;
    if (ctrl && !shift)
        return;
    const int32_t note = (shift ? (ctrl ? BASE_SHIFT_CTRL : BASE_SHIFT) : BASE_PLAIN) + offset;
    if (held.note >= 0)
        engine->PostMidiEvent(held.programIndex, held.note, 0, false);
    engine->PostMidiEvent(p, note, Settings::Values().kbForMIDIVelo, false);
    held = HeldKey{p, note};
}

int32_t PlayerEditor::ShowOptions()
{
    return ShowOptionsDialog(model.get(), GetHostWindow());
}

int32_t PlayerEditor::ShowAbout(const char*)
{
    // The about dialog carries its own title.
    return ShowPlayerAboutDialog(GetHostWindow());
}

PlayerEditor* CreatePlayerEditor()
{
    try
    {
        return new PlayerEditor;
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
}
