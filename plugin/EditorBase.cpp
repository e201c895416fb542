/*
 * Drives the editor from idle calls: Idle carries out a posted update and then the frame's idle,
 * and DoIdleStuff calls it at a limited rate. Open and parameter changes only post an update, so
 * the work waits for the next Idle. Keys, wheel turns and drawing go straight to the attached
 * frame, if there is one.
 */
#include "plugin/EditorBase.h"

#include "ab/src/VstEffectBase.h"
#include "platform/user/PF_MessageLoop.h"
#include "platform/window/PF_Window.h"
#include "plugin/EditorFrame.h"

namespace
{
// The paint message DoIdleStuff takes: one record for the process, since
// only the user-interface thread runs it.
platform::Msg paintMessage;

// a is before b on the wrapping tick clock.
bool Before(uint32_t a, uint32_t b)
{
    // The signed difference keeps the order right across the wrap while the ticks are less than
    // 2^31 apart: a = 0xFFFFFFF0 and b = 0x10 give -32, so a is before b.
    return static_cast<int32_t>(a - b) < 0;
}
} // namespace

EditorBase::EditorBase(VstEffectBase* effect) : VstEditor(effect)
{
    updateFlag.store(0);
    if (effect != nullptr)
    {
        effect->SetEditor(this);
        effect->GetAEffect()->flags |= platform::vst::effFlagsHasEditor;
    }
    systemWindow = nullptr;
    nextIdleTime = platform::GetTickCount();
}

int32_t EditorBase::GetRect(platform::vst::ERect** out)
{
    if (out != nullptr)
        *out = &rect;
    return 1;
}

int32_t EditorBase::Open(void* parentWindow)
{
    PostUpdate();
    systemWindow = parentWindow;
    return 0;
}

void EditorBase::Idle()
{
    if (inIdle)
        return;
    // Reading and clearing in one step keeps an update posted while Update runs for the next idle.
    if (updateFlag.exchange(0) != 0)
        Update();
    if (frame != nullptr)
        frame->Idle();
}

int32_t EditorBase::OnKeyDown(platform::vst::VstKeyCode& key)
{
    return frame != nullptr ? frame->OnKeyDown(key) : -1;
}

int32_t EditorBase::OnKeyUp(platform::vst::VstKeyCode& key)
{
    return frame != nullptr ? frame->OnKeyUp(key) : -1;
}

bool EditorBase::OnWheel(float distance)
{
    return frame != nullptr && frame->OnWheel(distance);
}

void EditorBase::SetParameter(int32_t, float)
{
    PostUpdate();
}

void EditorBase::Draw(const platform::vst::ERect&)
{
    if (frame != nullptr)
        frame->Draw();
}

void EditorBase::DoIdleStuff()
{
    uint32_t now = platform::GetTickCount();
    if (Before(now, nextIdleTime))
    {
        platform::SleepTicks(EARLY_SLEEP_MS);
        now += EARLY_SLEEP_MS;
        // With the due time 60 ms ahead, 56 remain after the sleep and the call gives up; with 54
        // ahead, 50 remain and it idles early.
        if (Before(now, nextIdleTime) && nextIdleTime - now > GIVE_UP_MS)
            return;
    }
    Idle();
    if (platform::PeekMessage(paintMessage, platform::WindowHandle{}, platform::WM_PAINT, platform::WM_PAINT,
                              platform::PM_REMOVE))
        platform::DispatchMessage(paintMessage);
    nextIdleTime = now + IDLE_PERIOD_MS;
    if (effect != nullptr)
    {
        inIdle = true;
        effect->MasterIdle();
        inIdle = false;
    }
}
