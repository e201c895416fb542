#pragma once

// The small XML layer under the sequencer objects' XML persistence, over the
// Xerces-C DOM: a document holder that builds, parses and prints documents,
// an element cursor, and a narrow text holder with the number formats of the
// sequencer's XML ("%i" integers, "%9f" event values, "%15f" times).
//
// The XML library must be started before any of this is used: by Init_SEQ,
// or by a SeqXmlScope in a program that runs without the module's start-up.
// A start only allows the library: its own set-up (tables of some millions
// of instructions) runs when the first document is made or parsed, so a
// program that never touches a document never pays for it.
// Text crosses to the DOM's 16-bit strings as UTF-8.
//
// Nothing here throws: failures of the XML library are caught and reported
// as false (a cursor also remembers that one of its edits failed). Parsing
// reads no external entity or DTD, refuses documents with a document type
// declaration and bounds entity expansion, so a document from outside cannot
// reach files or blow up in memory. One thread at a time per document.

#include <xercesc/dom/DOM.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

// Allows the XML library; counted, so every true answer needs one
// SeqXmlStop. The library itself starts with the first Create or Parse while
// a start holds, and stops with the last SeqXmlStop; a library that cannot
// start fails that Create or Parse. Create and Parse without a start fail.
// Any thread; the count and the library's start and stop are under one lock.
bool SeqXmlStart();
void SeqXmlStop();

// Starts the XML library for its lifetime.
class SeqXmlScope
{
public:
    SeqXmlScope() : started(SeqXmlStart()) {}
    ~SeqXmlScope()
    {
        if (started)
            SeqXmlStop();
    }
    SeqXmlScope(const SeqXmlScope&) = delete;
    SeqXmlScope& operator=(const SeqXmlScope&) = delete;
    bool IsStarted() const { return started; }

private:
    bool started;
};

// An owned narrow string with the sequencer's number formats.
class SeqXmlText
{
public:
    SeqXmlText() = default;
    explicit SeqXmlText(std::string value) : text(std::move(value)) {}

    void Set(const std::string& value) { text = value; }
    // "%i".
    void SetInt(int32_t value);
    // "%9f": at least nine characters, six decimals.
    void SetFloat(float value);
    // "%15f": at least fifteen characters, six decimals.
    void SetDouble(double value);

    // The C library's conversions: leading blanks skipped, as much of a
    // number as there is; 0 when there is none. Integers beyond the 32-bit
    // range are held at its ends.
    int32_t ToInt() const;
    double ToDouble() const;
    const std::string& ToString() const { return text; }

private:
    std::string text;
};

// Moves over the elements of a DOM tree; nodes of other kinds are skipped.
class SeqXmlCursor
{
public:
    explicit SeqXmlCursor(xercesc::DOMNode* node = nullptr) : node(node) {}

    xercesc::DOMNode* Node() const { return node; }
    bool IsNamed(const char* name) const;
    // Move to the first child element or the next sibling element; false,
    // and no move, when there is none.
    bool FirstChildElement();
    bool NextSiblingElement();
    // Move to the parent node; false, and no move, at the top.
    bool Parent();
    // Appends a new element (with a text node when text is given) to the
    // current node; it becomes current when makeCurrent. False when the
    // element could not be made.
    bool AddChild(const char* name, const char* text, bool makeCurrent);
    // When the current node is an element with the attribute: its value into
    // value, true. Otherwise false and value unchanged.
    bool GetAttribute(const char* name, SeqXmlText& value) const;
    // Sets an attribute of the current element, replacing one of the same
    // name. False when the current node is no element or the edit failed.
    bool SetAttribute(const char* name, const SeqXmlText& value);
    bool SetAttribute(const char* name, const std::string& value);
    // True once an edit through this cursor has failed.
    bool Failed() const { return failed; }

private:
    xercesc::DOMNode* node;
    bool failed = false;
};

// An owned DOM document.
class SeqXmlDocument
{
public:
    // Largest document Parse accepts, and the entity expansions it allows.
    static constexpr size_t MAX_BYTES = 64u << 20;
    static constexpr size_t MAX_ENTITY_EXPANSIONS = 1000;

    SeqXmlDocument() = default;
    ~SeqXmlDocument();
    SeqXmlDocument(const SeqXmlDocument&) = delete;
    SeqXmlDocument& operator=(const SeqXmlDocument&) = delete;

    // A new document with an empty root element of the name.
    bool Create(const char* rootName);
    // Parses a document from bytes; on failure the optional error says why
    // and the holder is empty.
    bool Parse(const void* bytes, size_t size, std::string* error = nullptr);
    // The document as UTF-8 text with an XML declaration.
    bool Print(std::string& out) const;

    bool IsOpen() const { return document != nullptr; }
    // A cursor at the root element (at nothing when empty).
    SeqXmlCursor Root() const;
    xercesc::DOMDocument* Document() const { return document; }
    void Close();

private:
    xercesc::DOMDocument* document = nullptr;
};
