#pragma once

// The product's editor object. It registers itself with its effect when it
// is made (the effect then announces an editor, before the host ever opens
// one) and owns the editor's content, the player's editor window, which the
// first activation attaches to the engine as its user-interface service.
//
// Placeholder. The editor base with its paced idle, the window listener and
// the host input hooks come with the GUI library; until then the editor is
// headless: it answers the dispatcher's editor opcodes with the defaults of
// VstEditor (no rectangle, nothing opened).
//
// Ownership: the effect owns the editor (VstEffectBase deletes it); the
// editor owns its content. GUI thread.

#include "ab/src/VstEditor.h"

#include <memory>

namespace placeholder
{
class PlayerEditorWindow;
}

class ShellEditor : public VstEditor
{
public:
    // Creates the content, then registers with the effect (its editor field
    // and the has-editor flag). The module's resource container is for the
    // content's forms and pictures; the headless content reads none.
    ShellEditor(VstEffectBase* effect, void* resources);
    ~ShellEditor() override;

    placeholder::PlayerEditorWindow* GetContent() const noexcept { return content.get(); }

private:
    std::unique_ptr<placeholder::PlayerEditorWindow> content;
};
