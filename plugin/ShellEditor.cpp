#include "plugin/ShellEditor.h"

#include "ab/src/VstEffectBase.h"
#include "plugin/PendingEditor.h"

ShellEditor::ShellEditor(VstEffectBase* effect, void*)
    : VstEditor(effect), content(placeholder::CreatePlayerEditor())
{
    if (effect != nullptr)
    {
        effect->SetEditor(this);
        effect->GetAEffect()->flags |= platform::vst::effFlagsHasEditor;
    }
}

ShellEditor::~ShellEditor() = default;
