/*
 * Fallback editor behaviour: Open keeps the window and Idle runs posted updates, while the other
 * calls give neutral answers.
 */
#include "ab/src/VstEditor.h"

int32_t VstEditor::GetRect(platform::vst::ERect** rect)
{
    if (rect != nullptr)
        *rect = nullptr;
    return 0;
}

int32_t VstEditor::Open(void* parentWindow)
{
    systemWindow = parentWindow;
    return 0;
}

void VstEditor::Idle()
{
    // Clearing before Update runs keeps a post made during Update for the next Idle.
    if (updateFlag.exchange(0, std::memory_order_acq_rel) != 0)
        Update();
}

int32_t VstEditor::OnKeyDown(platform::vst::VstKeyCode&)
{
    return -1;
}

int32_t VstEditor::OnKeyUp(platform::vst::VstKeyCode&)
{
    return -1;
}

int32_t VstEditor::SetKnobMode(int32_t)
{
    return 0;
}

bool VstEditor::OnWheel(float)
{
    return false;
}
