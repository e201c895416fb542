#pragma once

// The library's application object. Module start-up installs it last; for
// the rest of the process it owns the GUI library's resource container,
// which every editor draws from, and answers the create event (110001) that
// the entry point sends once per plug-in instance. Each answer builds one
// complete instance: the player's processor with its engine, its effect
// object and its editor.
//
// Threads: Init and Exit inside the loader's notifications; OnEvent on the
// thread that called the entry point. No lock: instances share only the
// resource container, which they read after Init.

#include "uia/src/UIA_Application.h"

#include "platform/vst/PF_Vst2.h"

#include <memory>

class ResourceContainer_Kelt;
class VstEffectBase;

// The record event 110001 carries: the host callback in, the new effect out
// (null on entry).
struct PluginCreateRequest
{
    platform::vst::AudioMasterCallback hostCallback = nullptr;
    VstEffectBase* result = nullptr;
};

// An application that owns the GUI library's resource container.
class ResourceApplication : public UIA_Application
{
public:
    ResourceApplication();
    ~ResourceApplication() override;

    ResourceContainer_Kelt* GetResources() const noexcept { return resources.get(); }

private:
    std::unique_ptr<ResourceContainer_Kelt> resources;
};

class PluginFactory : public ResourceApplication
{
public:
    PluginFactory() = default;

    // False when initialised already. Initialises the resource container
    // (picture map 1, font map 1; its answer is not needed) and names the
    // application "Orvale Quaverly".
    bool Init() override;
    // Nothing unless initialised: releases the resource maps, then the
    // application's own exit.
    void Exit(bool initResult) override;
    // 110001 builds an instance (see above); every other event goes to the
    // application. An instance that cannot be completed is deleted with its
    // effect and the event answers false.
    bool OnEvent(uint32_t id, void* param) override;

    bool IsInitialised() const noexcept { return initialised; }

private:
    bool initialised = false;
};
