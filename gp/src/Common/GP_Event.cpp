/*
 * Wraps one platform event, whose handle is null until Create succeeds and again after Close.
 */
#include "gp/src/Common/GP_Event.h"

bool GP_Event::Create(bool manualReset)
{
    Close();
    handle = platform::CreateEvent(manualReset);
    return handle != nullptr;
}

void GP_Event::Set()
{
    platform::SetEvent(handle);
}

void GP_Event::Reset()
{
    platform::ResetEvent(handle);
}

void GP_Event::Wait()
{
    platform::WaitEvent(handle, -1);
}

bool GP_Event::WaitTimeout(int32_t milliseconds)
{
    // Every negative time becomes -1, the value Wait passes.
    return platform::WaitEvent(handle, milliseconds < 0 ? -1 : milliseconds);
}

void GP_Event::Close()
{
    if (handle != nullptr)
    {
        platform::CloseEvent(handle);
        handle = nullptr;
    }
}
