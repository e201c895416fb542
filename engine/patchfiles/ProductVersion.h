#pragma once

// The identity words that every patch this engine writes carries in its
// preamble: the product id and the program version word. They are constants
// of the engine, so the patch code and the plug-in agree on them without the
// engine knowing the plug-in.

#include <cstdint>

// The four-character product id "Quav", first character in the most
// significant byte (0x51756176).
inline constexpr uint32_t PRODUCT_ID = 0x51756176;
// The program version word of this build. Patches carry it at preamble
// offset 16 and compare its requirement at offset 46 against it.
inline constexpr uint32_t PROGRAM_VERSION_WORD = 0x02000909;

// PRODUCT_ID. Pure; any thread.
uint32_t GetProductId() noexcept;
// PROGRAM_VERSION_WORD, whatever the edition: a lower word would make the
// engine's own loader refuse the patches it writes. Pure; any thread.
uint32_t GetProgramVersionWord() noexcept;
