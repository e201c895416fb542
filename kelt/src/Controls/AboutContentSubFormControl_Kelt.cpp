/*
 * Reads the sub-form record through the base class and then sets the form id to 0, so even a
 * failed read leaves no id behind.
 */
#include "kelt/src/Controls/AboutContentSubFormControl_Kelt.h"

#include "kelt/src/Forms/NestedForm_Kelt.h"

bool AboutContentSubFormControl_Kelt::Read(GP_DataStream& stream)
{
    const bool good = SubFormControl_Kelt::Read(stream);
    SetFormId(0);
    return good;
}

Form_Kelt* AboutContentSubFormControl_Kelt::CreateContentForm()
{
    return new NestedForm_Kelt;
}

NestedForm_Kelt* AboutContentSubFormControl_Kelt::GetNestedForm() const
{
    return dynamic_cast<NestedForm_Kelt*>(GetContentForm());
}
