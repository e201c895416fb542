#pragma once

// "AboutContentSubForm": the page area and the header area of the about
// dialog (kelt/src/Framework/AboutDialog_Kelt.h). Its content is an empty
// nested form, which the dialog fills with page forms; the FRM id of its
// record is read and dropped, since the dialog decides what it shows.
//
// GUI thread only.

#include "kelt/src/Controls/SubFormControl_Kelt.h"

class NestedForm_Kelt;

class AboutContentSubFormControl_Kelt : public SubFormControl_Kelt
{
public:
    static const char* GetTypeNameStatic() { return "AboutContentSubForm"; }
    static Control_Kelt* Create() { return new AboutContentSubFormControl_Kelt; }

    bool Read(GP_DataStream& stream) override;
    Form_Kelt* CreateContentForm() override;

    // The nested form, once the control is attached; null before.
    NestedForm_Kelt* GetNestedForm() const;
};
