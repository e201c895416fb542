#pragma once

// The player's two sub-form controls ("SubForm" type, created by these
// class names from form resources).
//
// StackedSubForm: the content is an empty nested form whatever class and
// FRM id the record names; its owning form adds the pages
// (BaseForm::AddStackedPage) and picks the shown one by FRM id
// (BaseForm::ShowStackedPage).
//
// EasySubForm: shows one form of the class and FRM id its record names,
// exactly as the library's sub-form control does.
//
// GUI thread only.

#include "kelt/src/Controls/SubFormControl_Kelt.h"

class StackedSubForm : public SubFormControl_Kelt
{
public:
    static const char* GetTypeNameStatic() { return "StackedSubForm"; }
    static Control_Kelt* Create() { return new StackedSubForm; }

    Form_Kelt* CreateContentForm() override;
};

class EasySubForm : public SubFormControl_Kelt
{
public:
    static const char* GetTypeNameStatic() { return "EasySubForm"; }
    static Control_Kelt* Create() { return new EasySubForm; }
};
