#pragma once

// QRES, the project's text format for module resources, as read by
// quaverly-rc. A source is a list of blocks, one per resource:
//
//   # a comment runs to the end of the line
//   PICTURE 88 size=23x38 frames=2 layout=vertical
//       fill 0 0 23 19 0xFF382F19
//       text 2 3 "On" face=sans em=11 colour=0xFFFFD281
//   FNT 1 glyphs=901 selection=0xFF604F2F
//
// A block starts with a line whose first word is the resource type in
// capitals and whose second is the id; key=value pairs may follow on the
// same line. Each later line, up to the next block, either holds more
// key=value pairs (its first word has a '=') or is a command: a lower-case
// name, then positional values and key=value pairs. Values are bare words
// or double-quoted texts with the escapes \" \\ \n \t and \xHH. What each
// type accepts is checked by its compiler (tools/rc/ResourceCompiler.h).

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace rc
{

struct Location
{
    std::string file;
    int32_t line = 0;
};

// "file:line".
std::string Where(const Location& at);

struct Value
{
    std::string text;
    Location at;
};

// key=value pairs of a line or block, by key.
using KeyValues = std::map<std::string, Value>;

struct Command
{
    std::string name;
    std::vector<Value> args;
    KeyValues keys;
    Location at;
};

struct Block
{
    std::string type;
    uint32_t id = 0;
    Location at;
    KeyValues keys;
    std::vector<Command> commands;
};

// Errors and where they are; compilers report every fault they find.
class Diagnostics
{
public:
    void Error(const Location& at, const std::string& message);
    bool HasErrors() const { return !messages.empty(); }
    // "file:line: error: message", one per fault, in the order reported.
    const std::vector<std::string>& Messages() const { return messages; }

private:
    std::vector<std::string> messages;
};

// Appends the blocks of one source text. Malformed lines are reported and
// skipped; the answer is whether the text had no fault.
bool ParseQres(const std::string& text, const std::string& fileName, std::vector<Block>& blocks,
               Diagnostics& diagnostics);

} // namespace rc
