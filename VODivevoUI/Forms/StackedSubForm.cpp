#include "VODivevoUI/Forms/StackedSubForm.h"

#include "kelt/src/Forms/NestedForm_Kelt.h"

Form_Kelt* StackedSubForm::CreateContentForm()
{
    // The pages come from the owner only; the record's class and form are
    // not shown.
    SetFormId(0);
    return new NestedForm_Kelt;
}
