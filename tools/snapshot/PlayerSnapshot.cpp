/*
 * Runs a player inside this program, with a small callback standing in for the host, and keeps a
 * pointer to its editor for ticking and writing. SwitchOn comes first: it starts the libraries
 * that are not yet running, registers the types, opens the player and picks up the editor. Until
 * then the view, page and tick calls do nothing and WritePng fails with a reason.
 */
#include "tools/snapshot/PlayerSnapshot.h"

#include "VODivevoUI/Forms/PlayerEditor.h"
#include "VODivevoUI/Forms/PlayerUI.h"
#include "VODivevoUI/Forms/PlayerUIModel.h"
#include "ab/src/AB_Init.h"
#include "engine/content/Settings.h"
#include "gp/src/Common/GP_Init.h"
#include "kelt/src/Controls/Control_Kelt.h"
#include "kelt/src/Controls/SubFormControl_Kelt.h"
#include "kelt/src/Init_Kelt/ControlTypes_Kelt.h"
#include "plugin/PlayerPlugin.h"
#include "plugin/PluginModule.h"
#include "plugin/ShellEditor.h"
#include "plugin/ShellPlugin.h"
#include "platform/image/PF_Png.h"
#include "platform/kernel/PF_Module.h"
#include "platform/vst/PF_Vst2.h"
#include "uia/src/UIA_AppEntry.h"
#include "uia/src/UIA_Events.h"

#include <new>

namespace snapshotprogram
{

namespace
{
constexpr float RATE = 44100.0f;
constexpr int32_t BLOCK = 512;

// Answers the version request with 2400, which is VST 2.4, and every other request with 0.
intptr_t HostCallback(platform::vst::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float)
{
    return opcode == platform::vst::audioMasterVersion ? 2400 : 0;
}

// The library's control types and the player's forms, once per program.
void EnsurePlayerTypes()
{
    // Making one object by name shows whether its types are registered: null means not yet. The
    // probes are freed when the function ends.
    std::unique_ptr<Control_Kelt> probe(Control_Kelt::CreateByTypeName(SubFormControl_Kelt::GetTypeNameStatic()));
    if (!probe)
        Kelt_RegisterControlTypes();
    std::unique_ptr<Form_Kelt> form(Form_Kelt::CreateFormByClassName("PlayView"));
    if (!form)
        RegisterPlayerForms();
}
} // namespace

PlayerSnapshot::PlayerSnapshot() = default;

// The player goes before the libraries it runs on, and AB before GP, the reverse of the start. The
// flags leave a library running that was already up before SwitchOn.
PlayerSnapshot::~PlayerSnapshot()
{
    player.reset();
    if (startedAb)
        Exit_AB();
    if (startedGp)
        Exit_GP();
}

bool PlayerSnapshot::SwitchOn(std::string& error)
{
    // Resources are the program's own.
    GetPluginModule();
    UIA_SetModuleHandle(platform::CurrentModule());
    if (!GP_IsInitialised())
        startedGp = Init_GP(GP_VERSION, GP_BUILD_FLAGS) == 1;
    // AB is tried only once GP is up.
    if (GP_IsInitialised() && !AB_IsStarted())
        startedAb = Init_AB(AB_VERSION, GP_BUILD_FLAGS);
    // The settings name the content folder; they are only read.
    Settings::Load();
    EnsurePlayerTypes();
    InstallPlayerUI();
    try
    {
        player = std::make_unique<PlayerPlugin>(&HostCallback);
    }
    catch (const std::bad_alloc&)
    {
        // Lack of memory becomes a null player, so it leaves through the same error path as a
        // player that does not open.
        player.reset();
    }
    ShellPlugin* effect = player == nullptr ? nullptr : player->GetEffect();
    if (effect == nullptr || !player->Open(nullptr))
    {
        error = "cannot make the player";
        return false;
    }
    effect->SetSampleRate(RATE);
    effect->SetBlockSize(BLOCK);
    effect->Resume();
    ShellEditor* shell = effect->GetShellEditor();
    // Null when there is no shell editor or when its service is of another type. The pointer is
    // valid only as long as the player lives.
    editor = shell == nullptr ? nullptr : dynamic_cast<PlayerEditor*>(shell->GetService());
    if (editor == nullptr)
    {
        error = "the player has no editor";
        return false;
    }
    return true;
}

void PlayerSnapshot::ShowView(int32_t view)
{
    if (editor != nullptr && editor->GetModel() != nullptr)
        editor->GetModel()->SetViewMode(view);
}

void PlayerSnapshot::ShowMasterPages(bool edit)
{
    if (editor == nullptr || editor->GetModel() == nullptr)
        return;
    PlayerUIModel* model = editor->GetModel();
    // The edit page is 0 in all three calls, but the quick page is 2 for the first two and 1 for
    // volume.
    model->SetChorusReverbPage(edit ? 0 : 2);
    model->SetEqLimiterPage(edit ? 0 : 2);
    model->SetVolumePage(edit ? 0 : 1);
}

void PlayerSnapshot::Tick(int32_t count)
{
    for (int32_t i = 0; i < count && editor != nullptr; ++i)
    {
        UIA_TimerEvent timer{};
        editor->HandleEvent(UIA_Event::TIMER, &timer);
    }
}

bool PlayerSnapshot::WritePng(const std::string& path, std::string& error)
{
    if (editor == nullptr)
    {
        error = "no editor";
        return false;
    }
    // Nothing is drawn here: the file gets what the last tick left on the surface.
    UIA_PixelSurface& surface = editor->GetSurface();
    return platform::WritePng(path, surface.GetWidth(), surface.GetHeight(), surface.GetPixels(), surface.GetWidth(),
                              false, &error);
}

} // namespace snapshotprogram
