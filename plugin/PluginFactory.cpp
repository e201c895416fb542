/*
 * Turns a create event into a finished plug-in instance and looks after the resource container
 * around it. OnEvent holds the new instance in a unique_ptr until Open has succeeded, then hands
 * it to its effect and passes the effect back through the request.
 */
#include "plugin/PluginFactory.h"

#include "plugin/EnginePlugin.h"
#include "plugin/PendingServices.h"
#include "plugin/ProductInfo.h"
#include "plugin/ShellPlugin.h"
#include "kelt/src/Framework/ResourceContainer_Kelt.h"
#include "uia/src/UIA_Events.h"

ResourceApplication::ResourceApplication() : resources(std::make_unique<ResourceContainer_Kelt>()) {}

// Defined here because unique_ptr needs the complete ResourceContainer_Kelt type to delete it, and
// the header only declares it.
ResourceApplication::~ResourceApplication() = default;

bool PluginFactory::Init()
{
    if (initialised)
        return false;
    initialised = true;
    GetResources()->Init(1, 1);
    SetName(GetProductInfo().fullName);
    return true;
}

void PluginFactory::Exit(bool initResult)
{
    if (!initialised)
        return;
    GetResources()->Release();
    UIA_Application::Exit(initResult);
    // Cleared so that a later Init can run again.
    initialised = false;
}

bool PluginFactory::OnEvent(uint32_t id, void* param)
{
    if (id != UIA_Event::CREATE_PLUGIN)
        return UIA_Application::OnEvent(id, param);
    auto* request = static_cast<PluginCreateRequest*>(param);
    if (request == nullptr)
        return false;
    std::unique_ptr<EnginePlugin> instance(placeholder::CreatePlayerPlugin(request->hostCallback));
    if (instance == nullptr || instance->GetEffect() == nullptr)
        return false;
    if (!instance->Open(GetResources()))
        return false; // the instance and its effect go with `instance`
    // From here on the effect owns the instance.
    request->result = instance.release()->GetEffect();
    return true;
}
