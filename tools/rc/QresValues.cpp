/*
 * Turns the text of a QRES value into integers, colours, sizes, lists or a choice, and checks keys
 * against the known ones. One local helper reads a whole text as an integer and another cuts a
 * text at a separator; the parsers add range and count checks on top. A parser that fails has
 * already put one error into the caller's Diagnostics, so the caller need only stop on nullopt.
 * Nothing is kept between calls.
 */
#include "tools/rc/QresValues.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace rc
{

namespace
{

// Parses the whole text as an integer; false when it is not one.
bool ToInteger(const std::string& text, int64_t& out)
{
    // The lowest int64_t, -9223372036854775808, has exactly 20 characters, so the limit cuts off
    // no value written without extra leading zeros.
    if (text.empty() || text.size() > 20)
        return false;
    // A bare "0x" is too short to count as hex, so it is read as decimal, stops at the 'x' and is
    // refused.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* digits = text.c_str() + (hex ? 2 : 0);
    // strtoll would skip leading blanks and take a '+'; testing the first character refuses both
    // for decimal numbers.
    if (!hex && !(std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '-'))
        return false;
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old value would look
    // like a fault here.
    errno = 0;
    const long long v = std::strtoll(digits, &end, hex ? 16 : 10);
    if (end == digits || *end != '\0' || errno != 0 || (hex && digits[0] == '-'))
        return false;
    out = v;
    return true;
}

std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (true)
    {
        const size_t at = text.find(separator, start);
        // At the last part, at is npos and the huge count makes substr take the rest. There is at
        // least one part: "" gives one empty part, and "1,,2" gives three, the middle one empty.
        parts.push_back(text.substr(start, at - start));
        if (at == std::string::npos)
            return parts;
        start = at + 1;
    }
}

} // namespace

std::optional<int64_t> ParseInteger(const Value& value, const std::string& what, int64_t min, int64_t max,
                                    Diagnostics& diagnostics)
{
    int64_t v = 0;
    if (!ToInteger(value.text, v))
    {
        diagnostics.Error(value.at, what + " '" + value.text + "' is not a number");
        return std::nullopt;
    }
    if (v < min || v > max)
    {
        diagnostics.Error(value.at, what + " " + value.text + " is outside " + std::to_string(min) + " to " +
                                        std::to_string(max));
        return std::nullopt;
    }
    return v;
}

std::optional<uint32_t> ParseColour(const Value& value, const std::string& what, Diagnostics& diagnostics)
{
    const std::string& t = value.text;
    bool ok = t.size() == 10 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X');
    for (size_t i = 2; ok && i < t.size(); ++i)
        ok = std::isxdigit(static_cast<unsigned char>(t[i])) != 0;
    if (!ok)
    {
        diagnostics.Error(value.at, what + " '" + t + "' is not a colour 0xAARRGGBB (eight hex digits)");
        return std::nullopt;
    }
    return static_cast<uint32_t>(std::strtoul(t.c_str() + 2, nullptr, 16));
}

std::optional<std::pair<int32_t, int32_t>> ParseSize(const Value& value, const std::string& what, int32_t max,
                                                     Diagnostics& diagnostics)
{
    // "23x38" gives 23 and 38. As 'x' is the separator, "0x10" is read as 0 by 10 and fails the
    // range check below.
    const std::vector<std::string> parts = Split(value.text, 'x');
    int64_t w = 0;
    int64_t h = 0;
    if (parts.size() != 2 || !ToInteger(parts[0], w) || !ToInteger(parts[1], h))
    {
        diagnostics.Error(value.at, what + " '" + value.text + "' is not WIDTHxHEIGHT");
        return std::nullopt;
    }
    if (w < 1 || h < 1 || w > max || h > max)
    {
        diagnostics.Error(value.at, what + " " + value.text + ": each side must be 1 to " + std::to_string(max));
        return std::nullopt;
    }
    return std::make_pair(static_cast<int32_t>(w), static_cast<int32_t>(h));
}

std::optional<std::vector<int32_t>> ParseIntegers(const Value& value, const std::string& what, size_t count,
                                                  int32_t min, int32_t max, Diagnostics& diagnostics)
{
    const std::vector<std::string> parts = Split(value.text, ',');
    if (parts.size() != count)
    {
        diagnostics.Error(value.at, what + " '" + value.text + "' needs " + std::to_string(count) +
                                        " numbers separated by commas");
        return std::nullopt;
    }
    std::vector<int32_t> out;
    for (const std::string& part : parts)
    {
        // Each part gets the location of the whole value, and the first bad part ends the list, so
        // one value yields one error at most.
        std::optional<int64_t> v = ParseInteger(Value{part, value.at}, what, min, max, diagnostics);
        if (!v)
            return std::nullopt;
        out.push_back(static_cast<int32_t>(*v));
    }
    return out;
}

std::optional<std::vector<uint32_t>> ParseIdList(const Value& value, const std::string& what, uint32_t max,
                                                 Diagnostics& diagnostics)
{
    std::vector<uint32_t> ids;
    for (const std::string& part : Split(value.text, ','))
    {
        // "7" gives one part and "1-5" two; "-5" gives an empty first part, so a negative id is
        // refused.
        const std::vector<std::string> range = Split(part, '-');
        int64_t first = 0;
        int64_t last = 0;
        bool ok = range.size() <= 2 && ToInteger(range[0], first);
        if (ok)
            ok = range.size() == 1 ? (last = first, true) : ToInteger(range[1], last);
        if (!ok || first < 1 || last > max || first > last)
        {
            diagnostics.Error(value.at, what + " '" + part + "' is not an id or range of ids 1 to " +
                                            std::to_string(max));
            return std::nullopt;
        }
        // Ids come out in the order written and repeats stay: "1-3,2" gives 1, 2, 3, 2.
        for (int64_t id = first; id <= last; ++id)
            ids.push_back(static_cast<uint32_t>(id));
    }
    return ids;
}

std::optional<size_t> ParseChoice(const Value& value, const std::string& what,
                                  std::initializer_list<const char*> choices, Diagnostics& diagnostics)
{
    size_t index = 0;
    std::string list;
    for (const char* choice : choices)
    {
        // The answer is the position in choices, so their order at the call must match what the
        // caller makes of the index.
        if (value.text == choice)
            return index;
        list += (index == 0 ? "" : ", ") + std::string(choice);
        ++index;
    }
    diagnostics.Error(value.at, what + " '" + value.text + "' is not one of " + list);
    return std::nullopt;
}

bool CheckKeys(const KeyValues& keys, const std::string& owner, std::initializer_list<const char*> known,
               Diagnostics& diagnostics)
{
    return CheckKeys(keys, owner, std::vector<std::string>(known.begin(), known.end()), diagnostics);
}

bool CheckKeys(const KeyValues& keys, const std::string& owner, const std::vector<std::string>& known,
               Diagnostics& diagnostics)
{
    bool ok = true;
    // The loop goes on after an unknown key, so that one call reports them all, in key order.
    for (const auto& [key, value] : keys)
    {
        bool found = false;
        std::string list;
        for (const std::string& k : known)
        {
            found = found || key == k;
            list += (list.empty() ? "" : ", ") + k;
        }
        if (!found)
        {
            diagnostics.Error(value.at, "unknown key '" + key + "' for " + owner +
                                            (list.empty() ? " (it takes none)" : " (it takes " + list + ")"));
            ok = false;
        }
    }
    return ok;
}

const Value* FindKey(const KeyValues& keys, const char* key)
{
    auto it = keys.find(key);
    return it != keys.end() ? &it->second : nullptr;
}

} // namespace rc
