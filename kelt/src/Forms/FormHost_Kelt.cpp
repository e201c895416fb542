/*
 * Pairs a form window with a flag for who deletes it, so that replacing the window or destroying
 * the host frees the old one when the host owns it.
 */
#include "kelt/src/Forms/FormHost_Kelt.h"

#include "kelt/src/Forms/FormWindow_Kelt.h"

FormHost_Kelt::FormHost_Kelt(FormHost_Kelt* parent, FormWindow_Kelt* window, bool owns)
    : parent(parent), formWindow(window), ownsFormWindow(owns)
{
    if (parent != nullptr)
        resources = parent->GetResources();
    if (formWindow == nullptr)
    {
        formWindow = new FormWindow_Kelt;
        ownsFormWindow = true;
    }
}

FormHost_Kelt::~FormHost_Kelt()
{
    if (ownsFormWindow)
        delete formWindow;
}

void FormHost_Kelt::SetFormWindow(FormWindow_Kelt* window, bool owns)
{
    // Setting the same window again changes the flag alone; deleting first would leave the host
    // with a freed pointer.
    if (window == formWindow)
    {
        ownsFormWindow = owns;
        return;
    }
    if (ownsFormWindow)
        delete formWindow;
    formWindow = window;
    ownsFormWindow = owns;
}
