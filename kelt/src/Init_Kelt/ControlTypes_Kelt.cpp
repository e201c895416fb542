/*
 * Enters the control classes into the registry of Control_Kelt, each as a name paired with the
 * class's static Create function, so that a control can be made from its name alone. Some classes
 * get a second entry under a literal name with the same Create, and both names then lead to the
 * same kind of control.
 */
#include "kelt/src/Init_Kelt/ControlTypes_Kelt.h"

#include "kelt/src/Controls/LabelControl_Kelt.h"
#include "kelt/src/Controls/LevelMonitorControl_Kelt.h"
#include "kelt/src/Controls/SelectorControl_Kelt.h"
#include "kelt/src/Controls/ShadeAreaControl_Kelt.h"
#include "kelt/src/Controls/SubFormControl_Kelt.h"
#include "kelt/src/Controls/SwitchControl_Kelt.h"
#include "kelt/src/Controls/TextEditControl_Kelt.h"
#include "kelt/src/Controls/TreeControl_Kelt.h"
#include "kelt/src/Controls/ListControl_Kelt.h"
#include "kelt/src/Controls/ValueEditControl_Kelt.h"
#include "kelt/src/Menus/ButtonMenu_Kelt.h"

void Kelt_RegisterControlTypes()
{
    // This is a process-wide value that a button menu reads at each press, so it also holds for
    // button menus that exist already and does not depend on the registrations below.
    ButtonMenu_Kelt::SetMenuPlacement(1);
    Control_Kelt::RegisterTypeByGetter(&LabelControl_Kelt::GetTypeNameStatic, &LabelControl_Kelt::Create);
    Control_Kelt::RegisterTypeByGetter(&SelectorControl_Kelt::GetTypeNameStatic,
                                       &SelectorControl_Kelt::Create);
    // The getter supplies a single name for the class, so the other name needs an entry of its
    // own.
    Control_Kelt::RegisterType("selector.dll", &SelectorControl_Kelt::Create);
    Control_Kelt::RegisterTypeByGetter(&SwitchControl_Kelt::GetTypeNameStatic, &SwitchControl_Kelt::Create);
    Control_Kelt::RegisterType("switch.dll", &SwitchControl_Kelt::Create);
    Control_Kelt::RegisterTypeByGetter(&TextEditControl_Kelt::GetTypeNameStatic,
                                       &TextEditControl_Kelt::Create);
    Control_Kelt::RegisterTypeByGetter(&ValueEditControl_Kelt::GetTypeNameStatic,
                                       &ValueEditControl_Kelt::Create);
    Control_Kelt::RegisterTypeByGetter(&ButtonMenu_Kelt::GetTypeNameStatic, &ButtonMenu_Kelt::Create);
    Control_Kelt::RegisterTypeByGetter(&LevelMonitorControl_Kelt::GetTypeNameStatic,
                                       &LevelMonitorControl_Kelt::Create);
    Control_Kelt::RegisterType("levelMonitor.dll", &LevelMonitorControl_Kelt::Create);
    Control_Kelt::RegisterTypeByGetter(&SubFormControl_Kelt::GetTypeNameStatic, &SubFormControl_Kelt::Create);
    Control_Kelt::RegisterTypeByGetter(&ShadeAreaControl_Kelt::GetTypeNameStatic,
                                       &ShadeAreaControl_Kelt::Create);
    // This name has a space, unlike the one in the getter's entry, so it is registered separately.
    Control_Kelt::RegisterType("Shade Area", &ShadeAreaControl_Kelt::Create);
    Control_Kelt::RegisterTypeByGetter(&TreeControl_Kelt::GetTypeNameStatic, &TreeControl_Kelt::Create);
    Control_Kelt::RegisterTypeByGetter(&ListControl_Kelt::GetTypeNameStatic, &ListControl_Kelt::Create);
}
