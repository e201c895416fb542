/*
 * Builds the window out of four nested areas and a stack of two views, then keeps the visible page
 * and the progress area in step with the model and the engine. The form owns both views, while the
 * stack only shows them, which dictates the order in the destructor. OnLoaded sets up areas and
 * pages, Refresh picks the page, and OnEvent does the periodic work.
 */
#include "VODivevoUI/Forms/MainForm.h"

#include "VODivevoUI/Forms/MixViewForm.h"
#include "VODivevoUI/Forms/PlayViewForm.h"
#include "VODivevoUI/Forms/PlayerEditor.h"
#include "VODivevoUI/Forms/PlayerUIModel.h"
#include "VODivevoUI/Forms/StackedSubForm.h"
#include "engine/core/Engine.h"
#include "uia/src/UIA_Events.h"

MainForm::MainForm() : mixView(std::make_unique<MixViewForm>()), playView(std::make_unique<PlayViewForm>())
{
}

MainForm::~MainForm()
{
    // The views live in the view stack's nested form; take them out before
    // they go.
    if (viewStack != nullptr)
        if (auto* nested = dynamic_cast<FormStack_Kelt*>(viewStack->GetContentForm()))
            nested->RemoveAll();
    // Called while the views still exist; they are destroyed as members only after this body ends.
    ClearControls();
}

void MainForm::OnLoaded()
{
    const bool loadedBefore = IsLoaded();
    BaseForm::OnLoaded();
    if (loadedBefore)
        return;
    // Both arrays are paired by position, so a new area needs an entry in each and a higher loop
    // count.
    SubFormControl_Kelt** areas[] = {&headerArea, &masterArea, &playerArea, &progressArea};
    const int32_t ids[] = {HEADER_AREA, MASTER_AREA, PLAYER_AREA, PROGRESS_AREA};
    for (size_t i = 0; i < 4; ++i)
    {
        *areas[i] = RequireSubForm(ids[i], EasySubForm::GetTypeNameStatic());
        AddChildForm(dynamic_cast<BaseForm*>((*areas[i])->GetContentForm()));
    }
    SetControlShown(progressArea, false);
    viewStack = RequireSubForm(VIEW_STACK, StackedSubForm::GetTypeNameStatic());
    AddStackedPage(viewStack, mixView.get(), MIX_VIEW_FORM);
    AddStackedPage(viewStack, playView.get(), PLAY_VIEW_FORM);
    // The play view is the starting page until a refresh reads the model's mode; modes other than
    // 0 and 1 leave the page as it is.
    ShowStackedPage(viewStack, PLAY_VIEW_FORM);
}

void MainForm::Refresh()
{
    BaseForm::Refresh();
    if (GetModel() == nullptr || viewStack == nullptr)
        return;
    const int32_t mode = GetModel()->GetViewMode();
    if (mode == 1)
        ShowStackedPage(viewStack, MIX_VIEW_FORM);
    else if (mode == 0)
        ShowStackedPage(viewStack, PLAY_VIEW_FORM);
}

bool MainForm::OnEvent(uint32_t id, void* param)
{
    const bool answer = BaseForm::OnEvent(id, param);
    if (id != UIA_Event::TIMER || GetModel() == nullptr)
        return answer;
    PlayerEditor* editor = GetEditor();
    const bool taken = editor != nullptr && editor->TryLock(false);
    // The loading progress is an atomic and taskRunning a plain flag of this
    // thread: both are read without the lock.
    Engine* engine = GetEngine();
    // A progress of 0 already counts as loading, and a negative one means none.
    const bool loading = engine != nullptr && engine->GetLoadProgress() >= 0.0f && !GetModel()->IsTaskRunning();
    if (progressArea != nullptr)
        SetControlShown(progressArea, loading);
    // Polling needs the lock; if it was not obtained, the scripts wait for a later tick.
    if (taken)
    {
        GetModel()->PollScriptChanges();
        editor->Unlock();
    }
    return answer;
}
