/*
 * Turns the text of a resource script into a list of blocks, each with a type word, a numeric id,
 * key=value settings and an ordered list of commands. The text is cut into lines, each line into
 * tokens, and the first token decides whether the line opens a block, adds keys to the open one or
 * is a command in it. Faults are collected as messages with file and line, and parsing carries on
 * after them, so one run can report several. The blocks that could be built are delivered even
 * when the result is false, so a caller has to look at the result before using them.
 */
#include "tools/rc/QresSource.h"

#include <cctype>

namespace rc
{

std::string Where(const Location& at)
{
    // Gives the form "menu.txt:12", used both as the prefix of a message and inside one to point
    // at an earlier line.
    return at.file + ":" + std::to_string(at.line);
}

void Diagnostics::Error(const Location& at, const std::string& message)
{
    messages.push_back(Where(at) + ": error: " + message);
}

namespace
{

struct Token
{
    std::string key; // empty for a positional value
    std::string text;
};

// The value of two hex digits at i; -1 when they are not both hex digits.
int HexByte(const std::string& line, size_t i)
{
    // The bounds test comes first so that neither index runs past the line. The casts matter
    // because the ctype functions are undefined for negative values, which bytes above 0x7F can be
    // where char is signed.
    if (i + 1 >= line.size() || !std::isxdigit(static_cast<unsigned char>(line[i])) ||
        !std::isxdigit(static_cast<unsigned char>(line[i + 1])))
        return -1;
    return std::stoi(line.substr(i, 2), nullptr, 16);
}

// Splits one line into tokens; false with a message for a malformed one.
bool Tokenise(const std::string& line, std::vector<Token>& tokens, std::string& error)
{
    size_t i = 0;
    const size_t n = line.size();
    while (i < n)
    {
        while (i < n && std::isspace(static_cast<unsigned char>(line[i])))
            ++i;
        // A '#' that cut a word short in the loop below is met again here and ends the line as a
        // comment.
        if (i >= n || line[i] == '#')
            return true;
        Token token;
        std::string word;
        bool quoted = false;
        while (i < n && !std::isspace(static_cast<unsigned char>(line[i])))
        {
            const char c = line[i];
            // Only the first '=' after a non-empty word splits key from value: a=b=c gives key "a"
            // and text "b=c", while a leading '=' stays part of a positional value.
            if (c == '=' && token.key.empty() && !quoted && !word.empty())
            {
                token.key = word;
                word.clear();
                ++i;
                continue;
            }
            if (c == '"')
            {
                if (!word.empty())
                {
                    error = "a quoted text must begin its value";
                    return false;
                }
                quoted = true;
                ++i;
                bool closed = false;
                while (i < n)
                {
                    char q = line[i++];
                    if (q == '"')
                    {
                        closed = true;
                        break;
                    }
                    if (q != '\\')
                    {
                        word += q;
                        continue;
                    }
                    // A backslash as the last character leaves the text unclosed, which is
                    // reported below.
                    if (i >= n)
                        break;
                    q = line[i++];
                    if (q == 'n')
                        word += '\n';
                    else if (q == 't')
                        word += '\t';
                    else if (q == '"' || q == '\\')
                        word += q;
                    else if (q == 'x' && HexByte(line, i) >= 0)
                    {
                        word += static_cast<char>(HexByte(line, i));
                        i += 2;
                    }
                    else
                    {
                        error = std::string("unknown escape \\") + q;
                        return false;
                    }
                }
                if (!closed)
                {
                    error = "a quoted text is not closed";
                    return false;
                }
                if (i < n && !std::isspace(static_cast<unsigned char>(line[i])) && line[i] != '#')
                {
                    error = "a quoted text must end its value";
                    return false;
                }
                break;
            }
            if (c == '#')
                break;
            word += c;
            ++i;
        }
        // key="" passes as an empty value because it was quoted; a bare key= does not, nor does
        // key=#1, where the '#' starts a comment.
        if (!token.key.empty() && word.empty() && !quoted)
        {
            error = "key '" + token.key + "' has no value";
            return false;
        }
        token.text = word;
        tokens.push_back(std::move(token));
    }
    return true;
}

bool IsTypeWord(const std::string& word)
{
    if (word.empty() || !std::isupper(static_cast<unsigned char>(word[0])))
        return false;
    // PICTURE and AB_2 qualify, frame and Picture do not, so a command name must contain something
    // other than capitals, digits and underscores to avoid opening a block.
    for (char c : word)
        if (!std::isupper(static_cast<unsigned char>(c)) && !std::isdigit(static_cast<unsigned char>(c)) && c != '_')
            return false;
    return true;
}

bool AddKey(KeyValues& keys, const Token& token, const Location& at, Diagnostics& diagnostics)
{
    // On a duplicate the first value stays and the iterator refers to it, which is how the message
    // can name the earlier place.
    auto [it, fresh] = keys.emplace(token.key, Value{token.text, at});
    if (!fresh)
        diagnostics.Error(at, "key '" + token.key + "' is given twice (also at " + Where(it->second.at) + ")");
    return fresh;
}

} // namespace

bool ParseQres(const std::string& text, const std::string& fileName, std::vector<Block>& blocks,
               Diagnostics& diagnostics)
{
    bool ok = true;
    Block* current = nullptr;
    size_t start = 0;
    int32_t lineNumber = 0;
    // With <= the empty rest after a final newline is read as one more, harmless line; start then
    // becomes size + 1 and the loop ends.
    while (start <= text.size())
    {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        ++lineNumber;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const Location at{fileName, lineNumber};
        std::vector<Token> tokens;
        std::string error;
        if (!Tokenise(line, tokens, error))
        {
            diagnostics.Error(at, error);
            ok = false;
            continue;
        }
        if (tokens.empty())
            continue;
        const Token& first = tokens[0];
        if (first.key.empty() && IsTypeWord(first.text))
        {
            Block block;
            block.type = first.text;
            block.at = at;
            // Cleared before the id is checked, so that after a bad header the lines below are
            // reported as outside a block instead of joining the previous one.
            current = nullptr;
            // At most nine digits keeps the id at or below 999999999, which fits 32 bits and
            // cannot make stoul throw.
            if (tokens.size() < 2 || !tokens[1].key.empty() || tokens[1].text.empty() ||
                tokens[1].text.find_first_not_of("0123456789") != std::string::npos || tokens[1].text.size() > 9)
            {
                diagnostics.Error(at, block.type + " needs a numeric id after its type");
                ok = false;
                continue;
            }
            block.id = static_cast<uint32_t>(std::stoul(tokens[1].text));
            for (size_t i = 2; i < tokens.size(); ++i)
            {
                if (tokens[i].key.empty())
                {
                    diagnostics.Error(at, "'" + tokens[i].text + "' is not a key=value pair");
                    ok = false;
                }
                else
                {
                    // AddKey stands before && so that it still runs, and reports, once ok is
                    // false.
                    ok = AddKey(block.keys, tokens[i], at, diagnostics) && ok;
                }
            }
            blocks.push_back(std::move(block));
            // The pointer goes into the vector and would dangle if that grew; it is safe to hold
            // because the next push_back happens only after a new header has reset it.
            current = &blocks.back();
            continue;
        }
        if (current == nullptr)
        {
            diagnostics.Error(at, "a line outside any resource block (a block starts with TYPE id)");
            ok = false;
            continue;
        }
        // These keys go into the same map as those of the header, so a key repeated across the
        // lines of one block is caught too.
        if (!first.key.empty())
        {
            for (const Token& token : tokens)
            {
                if (token.key.empty())
                {
                    diagnostics.Error(at, "'" + token.text + "' is not a key=value pair");
                    ok = false;
                }
                else
                {
                    ok = AddKey(current->keys, token, at, diagnostics) && ok;
                }
            }
            continue;
        }
        Command command;
        command.name = first.text;
        command.at = at;
        // Positional values and keys may be mixed: text 11 3 "On" face=sans gives the arguments
        // 11, 3 and On in that order, plus the key face.
        for (size_t i = 1; i < tokens.size(); ++i)
        {
            if (tokens[i].key.empty())
                command.args.push_back(Value{tokens[i].text, at});
            else
                ok = AddKey(command.keys, tokens[i], at, diagnostics) && ok;
        }
        current->commands.push_back(std::move(command));
    }
    return ok;
}

} // namespace rc
