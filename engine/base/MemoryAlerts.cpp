#include "engine/base/MemoryAlerts.h"

#include "engine/content/AlertBox.h"

#include <cstdio>
#include <exception>

namespace
{
// Alerts are reported from noexcept memory code; a failure to show one (out
// of memory for the text) must not end the process.
int32_t Show(const char* text, int32_t style, int32_t defaultButton) noexcept
{
    try
    {
        return AlertBox::Show(text, style, defaultButton);
    }
    catch (const std::exception&)
    {
        return AlertBox::ANSWER_NONE;
    }
}
} // namespace

void ReportMemoryCorruption() noexcept
{
    Show("ERROR: memory corruption!", AlertBox::BUTTONS_OK | AlertBox::ICON_ERROR, 0);
}

void ShowLowMemoryWarning() noexcept
{
    Show("WARNING: memory is getting low.\nThis may cause dropouts or other artefacts!",
         AlertBox::BUTTONS_OK | AlertBox::ICON_INFORMATION, 0);
}

void ShowChunkFailure() noexcept
{
    Show("PANIC: could not allocate enough memory.\nApplication is likely to become unstable",
         AlertBox::BUTTONS_OK | AlertBox::ICON_ERROR, 0);
}

bool AskToRunWithLittleMemory(int minimumMb, const char* productName) noexcept
{
    char text[512];
    std::snprintf(text, sizeof text,
                  "WARNING: your system has less than %dMB RAM!\n%s will propably not function correctly!\n"
                  "Press 'Yes' to try anyway (not recommended) or 'No' to quit",
                  minimumMb, productName ? productName : "");
    // No is preselected: going on is the choice the text advises against.
    return Show(text, AlertBox::BUTTONS_YES_NO | AlertBox::ICON_ERROR, 1) == AlertBox::ANSWER_YES;
}
