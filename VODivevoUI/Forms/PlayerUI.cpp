/*
 * Connects the player's forms and controls to the GUI library and to the plug-in. InstallPlayerUI
 * only hands over three function pointers; the work happens when the plug-in calls them.
 * InitPlayerUI has to run before an editor is made, because forms and controls are created through
 * the names registered there.
 */
#include "VODivevoUI/Forms/PlayerUI.h"

#include "VODivevoUI/Forms/BaseForm.h"
#include "VODivevoUI/Forms/CategoryForm.h"
#include "VODivevoUI/Forms/ChannelForm.h"
#include "VODivevoUI/Forms/KeyboardForm.h"
#include "VODivevoUI/Forms/MasterForm.h"
#include "VODivevoUI/Forms/MixViewForm.h"
#include "VODivevoUI/Forms/MixerSubForm.h"
#include "VODivevoUI/Forms/PlayViewForm.h"
#include "VODivevoUI/Forms/PlayerForm.h"
#include "VODivevoUI/Forms/PlayerEditor.h"
#include "VODivevoUI/Forms/ProgressBar.h"
#include "VODivevoUI/Forms/ProgressForm.h"
#include "VODivevoUI/Forms/StackedSubForm.h"
#include "engine/content/Settings.h"
#include "gp/src/Common/GP_Volumes.h"
#include "kelt/src/Controls/Control_Kelt.h"
#include "kelt/src/Menus/PopupMenu_Kelt.h"
#include "plugin/PlayerUIHooks.h"
#include "seq/src/SeqInit.h"

namespace
{
// Gives every form class a factory of the same plain function type, as the registration needs. The
// form comes from new and no pointer to it is kept here.
template <typename T> Form_Kelt* MakeForm()
{
    return new T;
}

PlayerUIHooks::Editor MakeEditor()
{
    // One object fills both fields, each through that field's own pointer type, so the two must
    // not be treated as separate editors.
    PlayerEditor* editor = CreatePlayerEditor();
    return PlayerUIHooks::Editor{editor, editor};
}
} // namespace

void RegisterPlayerForms()
{
    // The first two pass the address of the name getter, the third passes the name itself, which
    // is therefore evaluated during this call.
    Control_Kelt::RegisterTypeByGetter(&StackedSubForm::GetTypeNameStatic, &StackedSubForm::Create);
    Control_Kelt::RegisterTypeByGetter(&ProgressBar::GetTypeNameStatic, &ProgressBar::Create);
    Control_Kelt::RegisterType(EasySubForm::GetTypeNameStatic(), &EasySubForm::Create);

    Form_Kelt::RegisterFormClass("Category", &MakeForm<CategoryForm>);
    Form_Kelt::RegisterFormClass("CategoryInstrumentSub", &MakeForm<CategoryInstrumentSubForm>);
    Form_Kelt::RegisterFormClass("CategoryDrumkitSub", &MakeForm<CategoryDrumkitSubForm>);
    Form_Kelt::RegisterFormClass("Channel", &MakeForm<ChannelForm>);
    Form_Kelt::RegisterFormClass("ChannelSub", &MakeForm<ChannelSubForm>);
    Form_Kelt::RegisterFormClass("Keyboard", &MakeForm<KeyboardForm>);
    Form_Kelt::RegisterFormClass("Master", &MakeForm<MasterForm>);
    Form_Kelt::RegisterFormClass("MixView", &MakeForm<MixViewForm>);
    Form_Kelt::RegisterFormClass("MixerSub", &MakeForm<MixerSubForm>);
    Form_Kelt::RegisterFormClass("PlayView", &MakeForm<PlayViewForm>);
    Form_Kelt::RegisterFormClass("Player", &MakeForm<PlayerForm>);
    Form_Kelt::RegisterFormClass("Progress", &MakeForm<ProgressForm>);
    // A plain form stands for the header's form until its own class exists.
    for (const char* name : {"Header"})
        Form_Kelt::RegisterFormClass(name, &MakeForm<BaseForm>);
}

void InitPlayerUI()
{
    RegisterPlayerForms();
    PopupMenu_Kelt::SetDefaultStyle(
        PopupMenu_Kelt::Style{2, 0xFF382F19, 0xFF604F2F, 0xFFFFD281, 0xFFFFD281, false});
    GP_Volumes::Init();
    Init_SEQ(SEQ_VERSION, SEQ_BUILD_FLAGS);
    Settings::Values().catchHostKeyboard = false;
    Settings::Values().outputsVisible = false;
}

void ExitPlayerUI()
{
    // Stops the sequencer module and the volume list in the reverse order of their start.
    // Registrations, menu style and settings are left as they are.
    Exit_SEQ();
    GP_Volumes::Exit();
}

void InstallPlayerUI()
{
    SetPlayerUIHooks(PlayerUIHooks{&MakeEditor, &InitPlayerUI, &ExitPlayerUI});
}
