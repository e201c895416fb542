#pragma once

// The base of the options dialog's two pages: forms whose controls are
// bound to script controls of the multi (program index -1), shown on every
// refresh and written when the user changes them. A change is written only
// while the editor lock can be had, so that no write walks a rack the
// engine's worker is changing; a change made while the worker holds the
// lock is dropped, and the page shows the stored values again at the first
// tick that finds the lock free.
//
// GUI thread only.

#include "VODivevoUI/Forms/BaseForm.h"

#include <cstddef>
#include <cstdint>

class OptionsPage : public BaseForm
{
public:
    bool OnEvent(uint32_t id, void* param) override;

protected:
    // Binds the records in order; a missing control is a fatal error of the
    // form resource.
    void BindAll(const ParamBinding* records, size_t count);
    // Writes a change of a bound control. True when the control is bound
    // (written or dropped), false for any other control.
    bool WriteBound(int32_t controlId, uint32_t eventId, void* payload);

private:
    bool refreshPending = false;
};
