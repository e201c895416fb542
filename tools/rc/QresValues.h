#pragma once

// Typed values of QRES keys and command arguments. Each parser reports a
// malformed or out-of-range value at its line, naming what was expected,
// and answers nothing then.

#include "tools/rc/QresSource.h"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace rc
{

// A decimal or 0x hexadecimal integer (decimal may be negative) within
// [min, max].
std::optional<int64_t> ParseInteger(const Value& value, const std::string& what, int64_t min, int64_t max,
                                    Diagnostics& diagnostics);
// A colour 0xAARRGGBB: exactly eight hex digits, so that no alpha is left
// out by mistake.
std::optional<uint32_t> ParseColour(const Value& value, const std::string& what, Diagnostics& diagnostics);
// WIDTHxHEIGHT, each 1 to max.
std::optional<std::pair<int32_t, int32_t>> ParseSize(const Value& value, const std::string& what, int32_t max,
                                                     Diagnostics& diagnostics);
// Integers separated by commas, exactly count of them, each in [min, max].
std::optional<std::vector<int32_t>> ParseIntegers(const Value& value, const std::string& what, size_t count,
                                                  int32_t min, int32_t max, Diagnostics& diagnostics);
// Ids and id ranges separated by commas ("1-5,9"), each 1 to max.
std::optional<std::vector<uint32_t>> ParseIdList(const Value& value, const std::string& what, uint32_t max,
                                                 Diagnostics& diagnostics);
// One of the named choices; answers its index.
std::optional<size_t> ParseChoice(const Value& value, const std::string& what,
                                  std::initializer_list<const char*> choices, Diagnostics& diagnostics);

// Reports every key of the map that is not among the known ones.
bool CheckKeys(const KeyValues& keys, const std::string& owner, std::initializer_list<const char*> known,
               Diagnostics& diagnostics);
bool CheckKeys(const KeyValues& keys, const std::string& owner, const std::vector<std::string>& known,
               Diagnostics& diagnostics);
// The key's value, or null.
const Value* FindKey(const KeyValues& keys, const char* key);

} // namespace rc
