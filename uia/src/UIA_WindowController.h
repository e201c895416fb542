#pragma once

#include "uia/src/UIA_EventReceiver.h"

// The controller of a framework window. The application layer needs only
// Close from it (the quit protocol closes the main controller's window); the
// window classes derive their controllers from it.
class UIA_WindowController : public UIA_EventReceiver
{
public:
    // Closes the controlled window.
    virtual void Close() {}
};
