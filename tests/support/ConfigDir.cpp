/*
 * Swaps one environment variable, remembering whether it was set at all, so an empty old value is
 * restored and an absent one is unset.
 */
#include "tests/support/ConfigDir.h"

#include <cstdlib>

namespace testsupport
{

ConfigDir::ConfigDir()
{
    if (const char* old = std::getenv("QUAVERLY_CONFIG_DIR"))
    {
        hadPrevious = true;
        previous = old;
    }
    setenv("QUAVERLY_CONFIG_DIR", dir.Path().c_str(), 1);
}

ConfigDir::~ConfigDir()
{
    if (hadPrevious)
        setenv("QUAVERLY_CONFIG_DIR", previous.c_str(), 1);
    else
        unsetenv("QUAVERLY_CONFIG_DIR");
}

} // namespace testsupport
