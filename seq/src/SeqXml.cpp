/*
 * Builds, reads and prints XML documents over the Xerces-C DOM. A start only raises a count; the
 * first Create or Parse under it sets the library up, and the last stop shuts it down, so
 * documents have to be closed before that stop. A SeqXmlDocument owns its tree, while cursors hold
 * bare node pointers into it, which go stale once that holder is closed or filled anew. Strings
 * cross in both directions through ToXml and ToNarrow, and exceptions caught while parsing,
 * editing or printing end as a false result.
 */
#include "seq/src/SeqXml.h"

#include <xercesc/framework/MemBufFormatTarget.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/ErrorHandler.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/TransService.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

using namespace xercesc;

namespace
{
// Starts held, and whether the library has been set up under them. Guarded
// by LibraryLock.
int32_t startCount = 0;
bool libraryUp = false;

// A local static is built at the first call, so the lock is ready even when a start comes from
// another file's static initialiser.
std::mutex& LibraryLock()
{
    static std::mutex lock;
    return lock;
}

// Sets the library up at its first use under a start; false without a start
// or when the library cannot start.
bool UseLibrary()
{
    std::lock_guard<std::mutex> guard(LibraryLock());
    if (libraryUp)
        return true;
    // libraryUp implies a held start, because SeqXmlStop clears it when the count reaches zero;
    // the test above therefore needs no look at the count.
    if (startCount == 0)
        return false;
    try
    {
        XMLPlatformUtils::Initialize();
    }
    catch (...)
    {
        // libraryUp stays false here, so the next Create or Parse tries the set-up again.
        return false;
    }
    libraryUp = true;
    return true;
}

// UTF-8 text to a 16-bit DOM string. Bytes that are no valid UTF-8 are taken
// one by one as Latin-1 characters, so that any name can be stored.
std::u16string ToXml(const std::string& text)
{
    if (text.empty())
        return {};
    try
    {
        TranscodeFromStr wide(reinterpret_cast<const XMLByte*>(text.data()), text.size(), "UTF-8");
        if (wide.str() != nullptr)
            return std::u16string(reinterpret_cast<const char16_t*>(wide.str()), wide.length());
    }
    catch (...)
    {
    }
    // The whole text is redone, not only the bad byte: a lone 0xE9 becomes U+00E9, but a valid
    // pair 0xC3 0xA9 elsewhere in the same text becomes two characters.
    std::u16string out;
    out.reserve(text.size());
    // The unsigned type keeps bytes from 0x80 up from being sign-extended when they are widened to
    // 16 bits.
    for (unsigned char c : text)
        out.push_back(static_cast<char16_t>(c));
    return out;
}

// A 16-bit DOM string to UTF-8; characters that cannot be converted become '?'.
std::string ToNarrow(const XMLCh* text)
{
    if (text == nullptr || *text == 0)
        return {};
    try
    {
        TranscodeToStr narrow(text, "UTF-8");
        if (narrow.str() != nullptr)
            return std::string(reinterpret_cast<const char*>(narrow.str()), narrow.length());
    }
    catch (...)
    {
    }
    // Works per 16-bit unit, so a character stored as a surrogate pair gives two question marks.
    std::string out;
    for (const XMLCh* p = text; *p != 0; ++p)
        out.push_back(*p < 0x80 ? static_cast<char>(*p) : '?');
    return out;
}

// Prints one number with the given format, first into a small stack buffer and, when the result is
// longer, again into a string of the exact size. A failed conversion gives an empty string.
std::string Format(const char* format, double value)
{
    char small[64];
    const int needed = std::snprintf(small, sizeof small, format, value);
    if (needed < 0)
        return {};
    // The returned length leaves out the terminator, so 63 characters fit the buffer and 64 do
    // not.
    if (static_cast<size_t>(needed) < sizeof small)
        return std::string(small, static_cast<size_t>(needed));
    // Large values do get here: the greatest double under "%15f" takes 309 digits, a point and six
    // decimals, 316 characters. The extra byte takes the terminator and is cut off again below.
    std::string out(static_cast<size_t>(needed) + 1, '\0');
    std::snprintf(out.data(), out.size(), format, value);
    out.resize(static_cast<size_t>(needed));
    return out;
}

// Keeps the first error and stops the parse at any error.
class FirstError : public ErrorHandler
{
public:
    void warning(const SAXParseException&) override {}
    void error(const SAXParseException& e) override { Keep(e); }
    void fatalError(const SAXParseException& e) override { Keep(e); }
    // Nothing to reset, since Parse makes a new handler for each document.
    void resetErrors() override {}

    std::string message;

private:
    void Keep(const SAXParseException& e)
    {
        if (message.empty())
            message = "line " + std::to_string(e.getLineNumber()) + ", column " +
                      std::to_string(e.getColumnNumber()) + ": " + ToNarrow(e.getMessage());
        // Throwing is what ends the parse; the exception passes through the parser to the handler
        // in Parse, which reads the message kept here.
        throw e;
    }
};

// Finds the DOM implementation that makes documents and serializers. The library has to be up, and
// the result belongs to the library, so callers do not release it.
DOMImplementation* Implementation()
{
    static const XMLCh core[] = {u'C', u'o', u'r', u'e', 0};
    return DOMImplementationRegistry::getDOMImplementation(core);
}
} // namespace

bool SeqXmlStart()
{
    std::lock_guard<std::mutex> guard(LibraryLock());
    ++startCount;
    return true;
}

void SeqXmlStop()
{
    std::lock_guard<std::mutex> guard(LibraryLock());
    // A stop without a matching start is ignored, which keeps the count from going negative.
    if (startCount == 0)
        return;
    --startCount;
    // Starts that no document ever followed leave the library down, and Terminate has to pair with
    // a successful Initialize.
    if (startCount == 0 && libraryUp)
    {
        XMLPlatformUtils::Terminate();
        libraryUp = false;
    }
}

// ---- SeqXmlText -----------------------------------------------------------------

void SeqXmlText::SetInt(int32_t value)
{
    text = std::to_string(value);
}

void SeqXmlText::SetFloat(float value)
{
    // Short numbers are padded on the left: 1.5 becomes " 1.500000", one blank and eight
    // characters.
    text = Format("%9f", static_cast<double>(value));
}

void SeqXmlText::SetDouble(double value)
{
    text = Format("%15f", value);
}

int32_t SeqXmlText::ToInt() const
{
    errno = 0;
    // strtoll itself stops at the 64-bit limits, so even longer digit strings are caught by the
    // range tests below: "3000000000" gives 2147483647, and "12abc" gives 12.
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

// The blanks that SetFloat and SetDouble pad with are skipped, so their output reads back as a
// number.
double SeqXmlText::ToDouble() const
{
    return std::strtod(text.c_str(), nullptr);
}

// ---- SeqXmlCursor ---------------------------------------------------------------

bool SeqXmlCursor::IsNamed(const char* name) const
{
    if (node == nullptr || name == nullptr)
        return false;
    // The parser runs without namespaces, so a prefix counts as part of the name: "a:b" matches
    // only "a:b".
    return ToNarrow(node->getNodeName()) == name;
}

bool SeqXmlCursor::FirstChildElement()
{
    if (node == nullptr)
        return false;
    // Text nodes lie between elements too, such as the line breaks and indents of pretty-printed
    // documents. The cursor moves only when an element is found, so a false answer leaves it
    // usable.
    for (DOMNode* child = node->getFirstChild(); child != nullptr; child = child->getNextSibling())
    {
        if (child->getNodeType() == DOMNode::ELEMENT_NODE)
        {
            node = child;
            return true;
        }
    }
    return false;
}

bool SeqXmlCursor::NextSiblingElement()
{
    if (node == nullptr)
        return false;
    for (DOMNode* next = node->getNextSibling(); next != nullptr; next = next->getNextSibling())
    {
        if (next->getNodeType() == DOMNode::ELEMENT_NODE)
        {
            node = next;
            return true;
        }
    }
    return false;
}

// From the root element this moves to the document node, which is no element; one more call then
// returns false.
bool SeqXmlCursor::Parent()
{
    if (node == nullptr || node->getParentNode() == nullptr)
        return false;
    node = node->getParentNode();
    return true;
}

bool SeqXmlCursor::AddChild(const char* name, const char* text, bool makeCurrent)
{
    if (node == nullptr || name == nullptr)
    {
        failed = true;
        return false;
    }
    try
    {
        // A document node has no owner document, as it is the owner itself, so it is used
        // directly.
        DOMDocument* owner =
            node->getNodeType() == DOMNode::DOCUMENT_NODE ? static_cast<DOMDocument*>(node) : node->getOwnerDocument();
        const std::u16string wideName = ToXml(name);
        DOMElement* element = owner->createElement(reinterpret_cast<const XMLCh*>(wideName.c_str()));
        node->appendChild(element);
        // Null text makes no text node, while an empty string makes an empty one.
        if (text != nullptr)
        {
            const std::u16string wideText = ToXml(text);
            element->appendChild(owner->createTextNode(reinterpret_cast<const XMLCh*>(wideText.c_str())));
        }
        // Moved last, so a failed call leaves the cursor on the node it had.
        if (makeCurrent)
            node = element;
        return true;
    }
    catch (...)
    {
        // The flag stays set for the life of the cursor, so a caller can make many edits and ask
        // Failed once at the end. Names that XML does not allow, or a second root element under
        // the document node, end here.
        failed = true;
        return false;
    }
}

bool SeqXmlCursor::GetAttribute(const char* name, SeqXmlText& value) const
{
    if (node == nullptr || name == nullptr || node->getNodeType() != DOMNode::ELEMENT_NODE)
        return false;
    const std::u16string wideName = ToXml(name);
    const DOMAttr* attribute =
        static_cast<const DOMElement*>(node)->getAttributeNode(reinterpret_cast<const XMLCh*>(wideName.c_str()));
    // Only a missing attribute gives false; one that is present but empty gives true and an empty
    // text.
    if (attribute == nullptr)
        return false;
    value.Set(ToNarrow(attribute->getValue()));
    return true;
}

bool SeqXmlCursor::SetAttribute(const char* name, const SeqXmlText& value)
{
    return SetAttribute(name, value.ToString());
}

bool SeqXmlCursor::SetAttribute(const char* name, const std::string& value)
{
    if (node == nullptr || name == nullptr || node->getNodeType() != DOMNode::ELEMENT_NODE)
    {
        failed = true;
        return false;
    }
    try
    {
        const std::u16string wideName = ToXml(name);
        const std::u16string wideValue = ToXml(value);
        static_cast<DOMElement*>(node)->setAttribute(reinterpret_cast<const XMLCh*>(wideName.c_str()),
                                                     reinterpret_cast<const XMLCh*>(wideValue.c_str()));
        return true;
    }
    catch (...)
    {
        failed = true;
        return false;
    }
}

// ---- SeqXmlDocument -------------------------------------------------------------

SeqXmlDocument::~SeqXmlDocument()
{
    Close();
}

void SeqXmlDocument::Close()
{
    if (document == nullptr)
        return;
    try
    {
        // Frees the whole tree, so node pointers and cursors taken from it must not be used
        // afterwards.
        document->release();
    }
    catch (...)
    {
    }
    document = nullptr;
}

bool SeqXmlDocument::Create(const char* rootName)
{
    // The old document goes first, so a failed Create leaves the holder empty rather than
    // unchanged.
    Close();
    if (!UseLibrary())
        return false;
    try
    {
        DOMImplementation* implementation = Implementation();
        if (implementation == nullptr || rootName == nullptr)
            return false;
        const std::u16string wideName = ToXml(rootName);
        document = implementation->createDocument(nullptr, reinterpret_cast<const XMLCh*>(wideName.c_str()), nullptr);
        return document != nullptr;
    }
    catch (...)
    {
        document = nullptr;
        return false;
    }
}

bool SeqXmlDocument::Parse(const void* bytes, size_t size, std::string* error)
{
    Close();
    auto fail = [error](const std::string& why) {
        if (error != nullptr)
            *error = why;
        return false;
    };
    if (bytes == nullptr && size != 0)
        return fail("no bytes");
    if (size > MAX_BYTES)
        return fail("document larger than " + std::to_string(MAX_BYTES) + " bytes");
    if (!UseLibrary())
        return fail("the XML library is not started");
    // Declared outside the try block so that the handlers below can still read its message.
    FirstError errors;
    try
    {
        // The parser keeps a pointer to this object and to the error handler; both are declared
        // before it and so outlive it.
        SecurityManager security;
        security.setEntityExpansionLimit(MAX_ENTITY_EXPANSIONS);
        XercesDOMParser parser;
        parser.setValidationScheme(XercesDOMParser::Val_Never);
        parser.setDoNamespaces(false);
        parser.setDoSchema(false);
        parser.setLoadExternalDTD(false);
        parser.setDisableDefaultEntityResolution(true);
        // Entities are expanded into plain text in the tree, so cursors meet no entity reference
        // nodes.
        parser.setCreateEntityReferenceNodes(false);
        parser.setSecurityManager(&security);
        parser.setErrorHandler(&errors);
        static const char BUFFER_ID[] = "sequencer document";
        // The last argument leaves the bytes with the caller: they are read in place and must stay
        // valid until the parse returns.
        MemBufInputSource source(static_cast<const XMLByte*>(bytes), size, BUFFER_ID, false);
        parser.parse(source);
        if (parser.getErrorCount() != 0 || !errors.message.empty())
            return fail(errors.message.empty() ? "not a well-formed document" : errors.message);
        // The tree now belongs to this function instead of the parser, so each refusal below has
        // to release it.
        DOMDocument* parsed = parser.adoptDocument();
        if (parsed == nullptr || parsed->getDocumentElement() == nullptr)
        {
            if (parsed != nullptr)
                parsed->release();
            return fail("no root element");
        }
        // The declaration is seen only once the parse is over, which is why the entity limit and
        // the external DTD settings are needed during it.
        if (parsed->getDoctype() != nullptr)
        {
            parsed->release();
            return fail("document type declarations are not accepted");
        }
        document = parsed;
        return true;
    }
    catch (const SAXParseException&)
    {
        return fail(errors.message.empty() ? "not a well-formed document" : errors.message);
    }
    catch (const XMLException& e)
    {
        return fail(ToNarrow(e.getMessage()));
    }
    catch (const OutOfMemoryException&)
    {
        // This Xerces-C type does not derive from XMLException, so it needs a handler of its own.
        return fail("out of memory");
    }
    catch (...)
    {
        return fail("the XML library failed");
    }
}

bool SeqXmlDocument::Print(std::string& out) const
{
    if (document == nullptr)
        return false;
    // Both pointers live outside the try block so that they are released after success and failure
    // alike.
    DOMLSSerializer* serializer = nullptr;
    DOMLSOutput* output = nullptr;
    bool done = false;
    try
    {
        DOMImplementation* implementation = Implementation();
        serializer = implementation->createLSSerializer();
        output = implementation->createLSOutput();
        MemBufFormatTarget target;
        static const XMLCh UTF8[] = {u'U', u'T', u'F', u'-', u'8', 0};
        output->setEncoding(UTF8);
        output->setByteStream(&target);
        serializer->getDomConfig()->setParameter(XMLUni::fgDOMWRTFormatPrettyPrint, true);
        done = serializer->write(document, output);
        // The text is replaced only after a complete write; when the serializer fails, the
        // caller's string keeps its content.
        if (done)
            out.assign(reinterpret_cast<const char*>(target.getRawBuffer()), target.getLen());
    }
    catch (...)
    {
        done = false;
    }
    if (output != nullptr)
        output->release();
    if (serializer != nullptr)
        serializer->release();
    return done;
}

SeqXmlCursor SeqXmlDocument::Root() const
{
    // An empty holder gives a cursor at null, whose moves return false and whose edits set its
    // failure flag.
    return SeqXmlCursor(document != nullptr ? document->getDocumentElement() : nullptr);
}
