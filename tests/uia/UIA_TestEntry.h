#pragma once

#include "uia/src/UIA_AppEntry.h"
#include "uia/src/UIA_Application.h"

#include <functional>

// The test program's module entry, built by static initialisation like the
// plug-in's own. Its start-up and shut-down run the hooks the tests set.
class TestModuleEntry : public UIA_AppEntry
{
public:
    bool Init() override { return onInit ? onInit() : true; }
    void Exit(bool initResult) override
    {
        exitCalls++;
        lastExitResult = initResult;
    }

    std::function<bool()> onInit;
    int exitCalls = 0;
    bool lastExitResult = false;
};

TestModuleEntry& TheEntry();

// Starts the module entry and installs an application for one test; removes
// it afterwards.
template <typename App>
class InstalledApp
{
public:
    InstalledApp()
    {
        TheEntry().onInit = nullptr;
        TheEntry().AppInit();
        TheEntry().SetApplication(&app);
    }
    ~InstalledApp()
    {
        TheEntry().ReleaseApplication();
        TheEntry().AppExit();
    }
    App app;
};
