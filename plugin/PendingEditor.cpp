#include "plugin/PendingEditor.h"

namespace placeholder
{

PlayerEditorWindow* CreatePlayerEditor()
{
    return new PlayerEditorWindow();
}

} // namespace placeholder
