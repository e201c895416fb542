#include "plugin/PendingEditor.h"

namespace placeholder
{

bool ResourceContainer::Init(int32_t, int32_t)
{
    initialised = true;
    return true;
}

void ResourceContainer::Release()
{
    initialised = false;
}

PlayerEditorWindow* CreatePlayerEditor()
{
    return new PlayerEditorWindow();
}

} // namespace placeholder
