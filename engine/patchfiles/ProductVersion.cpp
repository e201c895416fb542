/*
 * Returns the engine's fixed product id and version word.
 */
#include "engine/patchfiles/ProductVersion.h"

uint32_t GetProductId() noexcept
{
    return PRODUCT_ID;
}

uint32_t GetProgramVersionWord() noexcept
{
    return PROGRAM_VERSION_WORD;
}
