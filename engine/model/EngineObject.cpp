/*
 * Holds the two owner pointers and answers the default services whenever no services are bound.
 */
#include "engine/model/EngineObject.h"

#include "engine/model/ModelServices.h"

void EngineObject::AttachEngine(Engine* owner, ModelServices* ownerServices)
{
    engine = owner;
    services = ownerServices;
}

ModelServices& EngineObject::Services() const noexcept
{
    return services != nullptr ? *services : DefaultModelServices();
}
