#include "engine/model/ParameterList.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

void ParameterSink::WriteInt(const char* name, int32_t value)
{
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
    if (text == nullptr)
        return 0;
    // atoi without its undefined overflow: leading blanks, a sign, digits,
    // the result saturated to the int32 range.
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r' || *text == '\f' || *text == '\v')
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    int64_t value = 0;
    while (*text >= '0' && *text <= '9')
    {
        value = value * 10 + (*text++ - '0');
        if (value > int64_t(INT32_MAX) + 1)
            value = int64_t(INT32_MAX) + 1;
    }
    if (negative)
        value = -value;
    if (value > INT32_MAX)
        value = INT32_MAX;
    return static_cast<int32_t>(value);
}

float ParseParameterFloat(const char* text) noexcept
{
    return text != nullptr ? static_cast<float>(std::strtod(text, nullptr)) : 0.0f;
}

bool ParseParameterFlag(const char* text) noexcept
{
    return text != nullptr && std::strcmp(text, "yes") == 0;
}
