/*
 * Turns typed values into the text pairs of a parameter list and back. The writers format into
 * local buffers and end in the sink's Write; the parsers hand numbers to the PatchNumbers readers.
 */
#include "engine/model/ParameterList.h"

#include "engine/content/PatchNumbers.h"

#include <cstdio>
#include <cstring>

void ParameterSink::WriteInt(const char* name, int32_t value)
{
    // The longest value, -2147483648, takes 12 bytes with its terminator.
    char text[16];
    std::snprintf(text, sizeof(text), "%d", value);
    Write(name, text);
}

void ParameterSink::WriteFloat(const char* name, float value)
{
    char text[64];
    std::snprintf(text, sizeof(text), "%.23g", static_cast<double>(value));
    Write(name, text);
}

void ParameterSink::WriteFlag(const char* name, bool value)
{
    Write(name, value ? "yes" : "no");
}

void ParameterSink::WriteText(const char* name, const String& value)
{
    Write(name, value.CStr());
}

int32_t ParseParameterInt(const char* text) noexcept
{
    return ReadXmlInt(text);
}

float ParseParameterFloat(const char* text) noexcept
{
    return ReadXmlFloat(text);
}

bool ParseParameterFlag(const char* text) noexcept
{
    // A null text reads as false.
    return text != nullptr && std::strcmp(text, "yes") == 0;
}
