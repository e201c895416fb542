#pragma once

// The base of Container, Program, Group and Zone: the link to the engine
// that owns the object, and to the services through which the model calls
// that engine (ModelServices.h). The engine is only pointed to; nothing in
// the model looks inside it.
//
// An object that no engine owns answers the stand-in services, so every
// operation of the model works without an engine.

class Engine;
class ModelServices;

class EngineObject
{
public:
    EngineObject() = default;
    virtual ~EngineObject() = default;
    EngineObject(const EngineObject&) = delete;
    EngineObject& operator=(const EngineObject&) = delete;

    // Binds the object to its engine (both may be null). Owners override it
    // to pass the link on to what they hold.
    virtual void AttachEngine(Engine* owner, ModelServices* ownerServices);

    Engine* GetEngine() const noexcept { return engine; }
    // The bound services, or the stand-in when none are bound.
    ModelServices& Services() const noexcept;
    ModelServices* GetServicesPointer() const noexcept { return services; }

protected:
    Engine* engine = nullptr;
    ModelServices* services = nullptr;
};
