/*
 * Reads a patch text by recursive descent and reports its content to a PatchXmlReceiver while
 * reading. Document picks the root element, and each element function reads its children in the
 * grammar's fixed order with one token of look-ahead. V pairs are gathered in lists that are moved
 * into HandleElement once their element is complete, while begin, end and section calls mark the
 * nesting around them. A failure is thrown as ParseStop from any depth up to Run, so the receiver
 * can be left with begin calls that no end call follows.
 */
#include "engine/patchxml/PatchXmlGrammar.h"

#include "engine/patchxml/RepeatedPrograms.h"
#include "engine/patchxml/XmlNumbers.h"
#include "engine/patchxml/XmlScanner.h"

#include <array>
#include <cstddef>

namespace
{
constexpr const char* PARSE_ERROR = "parse error";
constexpr const char* STACK_OVERFLOW = "parser stack overflow";

// The names of the pairs the grammar supplies itself.
constexpr const char* PAIR_INDEX = "index";
constexpr const char* PAIR_NAME = "name";
constexpr const char* PAIR_TYPE = "type";
constexpr const char* PAIR_VERSION = "version";

// Ends the parse with its result; thrown and caught inside ParsePatchXml only.
struct ParseStop
{
    int32_t result;
};

// Maps a child element's name token to the code that Child puts on its list as the tag; hasType
// says whether a type attribute must stand before the version.
struct ChildKind
{
    int32_t token;
    int32_t code;
    bool hasType;
};

// Only the filter carries a type; the lists of the other effects get just a version pair at their
// end.
constexpr ChildKind EFFECT_CHILDREN[] = {
    {XML_DELAY, XML_CHILD_DELAY, false},
    {XML_CHORUS, XML_CHILD_CHORUS, false},
    {XML_FLANGER, XML_CHILD_FLANGER, false},
    {XML_PHASER, XML_CHILD_PHASER, false},
    {XML_REVERB, XML_CHILD_REVERB, false},
    {XML_SEND_LEVELS, XML_CHILD_SEND_LEVELS, false},
    {XML_VOV, XML_CHILD_VOV, false},
    {XML_COMPRESSOR, XML_CHILD_COMPRESSOR, false},
    {XML_INVERTER, XML_CHILD_INVERTER, false},
    {XML_LIMITER, XML_CHILD_LIMITER, false},
    {XML_GAINER, XML_CHILD_GAINER, false},
    {XML_SURROUND_PANNER, XML_CHILD_SURROUND_PANNER, false},
    {XML_LOFI, XML_CHILD_LOFI, false},
    {XML_SHAPER, XML_CHILD_SHAPER, false},
    {XML_STEREO, XML_CHILD_STEREO, false},
    {XML_DISTORTION, XML_CHILD_DISTORTION, false},
    {XML_FILTER, XML_CHILD_FILTER, true},
};

// Each of these has a type, so a modulator child's list ends with the type pair and then the
// version pair.
constexpr ChildKind MODULATOR_CHILDREN[] = {
    {XML_LFO, XML_CHILD_LFO, true},
    {XML_ENVELOPE, XML_CHILD_ENVELOPE, true},
    {XML_ARPEGG, XML_CHILD_ARPEGG, true},
    {XML_ENV_FOLLOW, XML_CHILD_ENV_FOLLOW, true},
    {XML_GLIDE, XML_CHILD_GLIDE, true},
};

// Empty forms an element may take: its start tag closed with "/>", and its
// start tag directly followed by its end tag.
enum EmptyForms
{
    // Bits, so that IsEmpty can test each form on its own.
    EMPTY_NONE = 0,
    EMPTY_SLASH = 1,
    EMPTY_PAIR = 2,
    EMPTY_BOTH = EMPTY_SLASH | EMPTY_PAIR,
};

// A recursive-descent reader of the grammar. Every element function is
// entered with the element's "<" and name already read.
class Parser
{
public:
    // The receiver is held by pointer because Program exchanges it while it records.
    Parser(XmlScanner& scanner, PatchXmlReceiver& receiver, int32_t maxDepth)
        : scanner(scanner), receiver(&receiver), maxDepth(maxDepth)
    {
    }

    int32_t Run()
    {
        // Only ParseStop is turned into a result; another exception, such as a failed allocation,
        // passes on to the caller of ParsePatchXml.
        try
        {
            Document();
            return XML_PARSE_ACCEPTED;
        }
        catch (const ParseStop& stop)
        {
            return stop.result;
        }
    }

private:
    // One level of element nesting for as long as it lives.
    class Nesting
    {
    public:
        explicit Nesting(Parser& parser) : parser(parser)
        {
            if (++parser.depth > parser.maxDepth)
            {
                // A constructor that throws gets no destructor call, so the level is taken back
                // here. With maxDepth 3 the fourth level stops the parse and depth is 3 again
                // while the outer levels unwind.
                --parser.depth;
                parser.Stop(STACK_OVERFLOW, XML_PARSE_STACK_OVERFLOW);
            }
        }
        ~Nesting() { --parser.depth; }
        Nesting(const Nesting&) = delete;
        Nesting& operator=(const Nesting&) = delete;

    private:
        Parser& parser;
    };

    // ---- tokens

    int32_t Peek()
    {
        // At most one token is held. Once it is read the scanner stands behind it, which matters
        // to the code that works on the scanner directly (PlainValueElement, Program).
        if (!hasToken)
        {
            token = XmlLex(tokenValue, scanner);
            if (token < 0)
                token = XML_END;
            hasToken = true;
        }
        return token;
    }

    int32_t Take()
    {
        // Only the flag is cleared; tokenValue keeps the taken token's text until the next XmlLex
        // call.
        int32_t taken = Peek();
        hasToken = false;
        return taken;
    }

    [[noreturn]] void Stop(const char* message, int32_t result)
    {
        // The report comes before the throw, so the receiver hears the message before the levels
        // above unwind.
        receiver->ReportParseError(message);
        throw ParseStop{result};
    }

    [[noreturn]] void Fail() { Stop(PARSE_ERROR, XML_PARSE_SYNTAX_ERROR); }

    void Expect(int32_t code)
    {
        if (Take() != code)
            Fail();
    }

    // name = "value"
    const char* Attribute(int32_t name)
    {
        // Callers hold the returned pointer while they read further tokens, often up to the
        // element's end tag. The scanner must therefore keep earlier values intact while later
        // ones are read.
        Expect(name);
        Expect('=');
        if (Peek() != XML_VALUE)
            Fail();
        hasToken = false;
        return tokenValue;
    }

    // Reads "<" and answers the element name that follows it.
    int32_t OpenNext()
    {
        // Whatever follows "<" is answered unchecked; the caller compares it with the names it
        // allows. An end tag fails already here, since "</" is a token of its own.
        Expect(XML_OPEN);
        return Take();
    }

    void Require(int32_t name)
    {
        if (OpenNext() != name)
            Fail();
    }

    void EndTag(int32_t name)
    {
        Expect(XML_END_OPEN);
        Expect(name);
        Expect(XML_CLOSE);
    }

    // Ends the start tag; true when the element was written in one of its
    // allowed empty forms (then it is complete).
    bool IsEmpty(int32_t name, int forms)
    {
        // A form that is not allowed fails: "/>" without EMPTY_SLASH is simply not the expected
        // ">".
        int32_t closing = Take();
        if (closing == XML_EMPTY_CLOSE && (forms & EMPTY_SLASH) != 0)
            return true;
        if (closing != XML_CLOSE)
            Fail();
        // The look-ahead is made only when the pair form is allowed. When the element turns out to
        // have content, the "<" of its first child stays behind as the held token.
        if ((forms & EMPTY_PAIR) != 0 && Peek() == XML_END_OPEN)
        {
            EndTag(name);
            return true;
        }
        return false;
    }

    // Children of one kind, one or more, up to the parent's end tag.
    template <typename Child>
    void OneOrMore(int32_t name, Child&& child)
    {
        // The first child is demanded without looking, so an element without children fails in
        // Require. A further "<" must open the same kind of child; "</" ends the loop and is left
        // for the caller's EndTag.
        do
        {
            Require(name);
            child();
        } while (Peek() == XML_OPEN);
    }

    // Opens the next element; when it is the optional one, reads it and
    // opens the element after it. Answers the name of the element opened.
    template <typename Parse>
    int32_t Optional(int32_t name, Parse&& parse)
    {
        // The element is accepted once. A second one comes back as the opened name and fails in
        // the caller's comparison with the name it needs next.
        int32_t next = OpenNext();
        if (next == name)
        {
            parse();
            next = OpenNext();
        }
        return next;
    }

    // ---- lists

    void AppendPair(XmlValueList& list, const char* name, const char* value)
    {
        receiver->AddValuePair(list, receiver->NewValuePair(name, value));
    }

    void TagWithIndex(XmlValueList& list, const char* index) { receiver->SetValueListTag(list, ReadXmlInt(index)); }

    // <V name="..." value="..."/> or <V ...></V>
    XmlValuePair ValueElement()
    {
        // The attributes must stand in the order name, value. The pair is made only after the
        // closing has been read, so a malformed element never reaches NewValuePair.
        Nesting nesting(*this);
        const char* name = Attribute(XML_NAME);
        const char* value = Attribute(XML_VALUE_ATTR);
        int32_t closing = Take();
        if (closing == XML_CLOSE)
            EndTag(XML_V);
        else if (closing != XML_EMPTY_CLOSE)
            Fail();
        return receiver->NewValuePair(name, value);
    }

    // A V element in its plain form read by the scanner in one step
    // (XmlScanner::ScanValueElement), with the nesting check ValueElement
    // makes; false when the next token was already taken, the element would
    // nest too deep, or it is not in that form: then nothing is taken and
    // the element is read token by token, with the same outcome.
    bool PlainValueElement(const char*& name, const char*& value)
    {
        // With a token held, the scanner already stands behind the "<" it would have to start on.
        // At depth == maxDepth one more level is too many, and ValueElement is left to report
        // that.
        if (hasToken || depth >= maxDepth)
            return false;
        switch (scanner.ScanValueElement(name, value))
        {
        case XmlScanner::ValueElementScan::SCANNED:
            return true;
        case XmlScanner::ValueElementScan::FAILED:
            Fail(); // as the token path fails on the value the store lost
        case XmlScanner::ValueElementScan::NONE:
            break;
        }
        return false;
    }

    // One or more V elements. first: the name of an element already opened,
    // or 0. next: the name of the first opened element that is not a V (its
    // "<" and name read), or 0 when no further element starts.
    XmlValueListPtr ValueList(int32_t first, int32_t& next)
    {
        XmlValueListPtr list;
        const char* name = nullptr;
        const char* value = nullptr;
        // When the caller has already opened the element, its "<" and name are gone from the
        // input, so only the token path can finish it.
        if (first == 0 && PlainValueElement(name, value))
            list = receiver->NewValueList(receiver->NewValuePair(name, value));
        else
        {
            if ((first != 0 ? first : OpenNext()) != XML_V)
                Fail();
            list = receiver->NewValueList(ValueElement());
        }
        for (;;)
        {
            next = 0;
            // Tried first in each round: after a V read token by token no token is held, so the
            // one-step form can be used again for the next element.
            if (PlainValueElement(name, value))
            {
                receiver->AddValuePair(*list, receiver->NewValuePair(name, value));
                continue;
            }
            // Any token other than "<" ends the list and stays held, normally the "</" that the
            // caller's EndTag takes.
            if (Peek() != XML_OPEN)
                return list;
            Take();
            // This name is a token code and hides the text pointer of the same name declared
            // above.
            int32_t name = Take();
            if (name != XML_V)
            {
                // The element's "<" and name are consumed, so the caller must go on with its
                // attributes or fail; it cannot open the element again.
                next = name;
                return list;
            }
            receiver->AddValuePair(*list, ValueElement());
        }
    }

    // A V list and then the end tag of its element.
    XmlValueListPtr ValuesThenEnd(int32_t name)
    {
        int32_t next = 0;
        XmlValueListPtr list = ValueList(0, next);
        // An element that holds only V pairs allows no other child behind them.
        if (next != 0)
            Fail();
        EndTag(name);
        return list;
    }

    // Target and Slice: ("index", ...) followed by the V pairs.
    XmlValueListPtr IndexedList(int32_t name)
    {
        Nesting nesting(*this);
        const char* index = Attribute(XML_INDEX);
        Expect(XML_CLOSE);
        XmlValueListPtr values = ValuesThenEnd(name);
        // The index goes in front of the values because the lists of several elements are joined
        // into one, where it marks the start of each. Two targets of three pairs each give eight
        // pairs, with the index pairs at positions 0 and 4.
        XmlValueListPtr list = receiver->NewValueList(receiver->NewValuePair(PAIR_INDEX, index));
        receiver->JoinValueLists(*list, std::move(values));
        return list;
    }

    // Target+ or Slice+ joined into the first list.
    XmlValueListPtr JoinedLists(int32_t child)
    {
        // The first child is required, so the result is never an empty list; a child of another
        // kind fails in Require.
        Require(child);
        XmlValueListPtr list = IndexedList(child);
        while (Peek() == XML_OPEN)
        {
            Require(child);
            receiver->JoinValueLists(*list, IndexedList(child));
        }
        return list;
    }

    // Hands the lists over for good: they are moved, and an element with fewer than three passes
    // null for the rest.
    void Handle(int32_t kind, XmlValueListPtr first, XmlValueListPtr second = nullptr,
                XmlValueListPtr third = nullptr)
    {
        receiver->HandleElement(kind, std::move(first), std::move(second), std::move(third));
    }

    // ---- elements

    void Document()
    {
        Expect(XML_DECL_OPEN);
        Expect(XML_XML);
        // The declaration must give a version, but its value is not used.
        Attribute(XML_VERSION);
        Expect(XML_DECL_CLOSE);
        switch (OpenNext())
        {
        case XML_Z2_CONTAINER:
            Container();
            break;
        case XML_Z2_PROGRAM:
            Program();
            break;
        case XML_Z2_BANK:
            Bank();
            break;
        case XML_Z2_PRESET:
            Preset();
            break;
        case XML_OUTPUTS:
            Outputs();
            break;
        default:
            Fail();
        }
        // Anything behind the root element fails the parse, although the receiver has had all
        // calls for that element by then.
        if (Peek() != XML_END)
            Fail();
    }

    // An object element (Z2_Bank, Z2_Container, Z2_Program, Z2_Group,
    // Z2_Zone): its attributes in order, its Begin operation with them and
    // its section as soon as the start tag ends, its Parameters and further
    // content, then at its end tag its End operation and the section's end.
    template <size_t N, typename Begin, typename Content, typename End>
    void ObjectElement(int32_t name, const int32_t (&attributes)[N], int32_t section, Begin&& begin,
                       Content&& content, End&& end)
    {
        Nesting nesting(*this);
        std::array<const char*, N> values{};
        // The attributes are demanded in exactly the order of the array, and begin gets their
        // values at the same positions.
        for (size_t i = 0; i < N; ++i)
            values[i] = Attribute(attributes[i]);
        Expect(XML_CLOSE);
        begin(values);
        // The calls run Begin, BeginSection, content, End, EndSection. The receiver thus opens the
        // object before its section, and the section is still open when the object ends.
        receiver->BeginSection(section);
        Require(XML_PARAMETERS);
        Parameters();
        content();
        // The end tag is checked first, so End is called only for an object that was read
        // completely.
        EndTag(name);
        end();
        receiver->EndSection();
    }

    void Bank()
    {
        // After the parameters a bank holds optional scripts, its outputs, the optional outputs of
        // the next plugin and its slots, in that order.
        ObjectElement(
            XML_Z2_BANK, {XML_NAME, XML_VERSION}, XML_SECTION_BANK,
            [this](const auto& v) { receiver->BeginBank(v[0], v[1]); },
            [this]
            {
                // Optional reads the scripts when they are there and answers the element opened
                // after them, so this one comparison covers both cases.
                if (Optional(XML_SCRIPTS, [this] { Scripts(); }) != XML_OUTPUTS)
                    Fail();
                Outputs();
                if (Optional(XML_OUTPUTS_NEXT_PLUGIN, [this] { OutputsNextPlugin(); }) != XML_SLOTS)
                    Fail();
                // Empty slots may be written only with "/>"; a start tag directly followed by its
                // end tag fails because a container is then required.
                Section(XML_SLOTS, XML_SECTION_SLOTS, XML_Z2_CONTAINER, [this] { Container(); }, EMPTY_SLASH);
            },
            [this] { receiver->EndBank(); });
    }

    void Container()
    {
        // After the parameters come the optional automation, the polyphony and the programs. Each
        // program passes through Program, where a repeated text can be answered from a record.
        ObjectElement(
            XML_Z2_CONTAINER, {XML_INDEX, XML_NAME, XML_TYPE, XML_VERSION}, XML_SECTION_CONTAINER,
            [this](const auto& v) { receiver->BeginContainer(v[0], v[1], v[2], v[3]); },
            [this]
            {
                if (Optional(XML_AUTOMATION, [this] { Automation(); }) != XML_POLYPHONY)
                    Fail();
                Polyphony();
                Require(XML_PROGRAMS);
                Section(XML_PROGRAMS, XML_SECTION_PROGRAMS, XML_Z2_PROGRAM, [this] { Program(); }, EMPTY_SLASH);
            },
            [this] { receiver->EndContainer(); });
    }

    // A program element; one whose text an earlier one of this input had
    // gets that one's calls again (RepeatedPrograms.h).
    void Program()
    {
        // Finding and recording both work from the scanner's position, which must be right behind
        // the element's name. A held token would have moved it further, so the program is then
        // just read.
        if (hasToken)
        {
            ReadProgram();
            return;
        }
        if (const ProgramRecord* record = repeated.Find(scanner))
        {
            RepeatedPrograms::Replay(*record, scanner, *receiver);
            return;
        }
        ProgramRecord* record = repeated.Start(scanner, RepeatedPrograms::RecordableLength(scanner));
        // Without a record the program is read as usual, with the receiver unchanged.
        if (record == nullptr)
        {
            ReadProgram();
            return;
        }
        // Remaining length and line number are noted right behind the element's name and compared
        // again behind its end tag.
        size_t restBefore = 0;
        scanner.WholeInputRest(restBefore);
        const int32_t lineBefore = scanner.GetLineNumber();
        RecordingReceiver recorder(*receiver, *record);
        PatchXmlReceiver* const loader = receiver;
        // From here on every call of the element functions goes to the recorder, including those
        // of nested groups and zones.
        receiver = &recorder;
        try
        {
            ReadProgram();
        }
        catch (...)
        {
            // The recorder is a local object, so the pointer must be put back before the exception
            // leaves this function; the unfinished record is closed with a length of 0.
            receiver = loader;
            repeated.Finish(record, 0, 0);
            throw;
        }
        receiver = loader;
        size_t restAfter = 0;
        scanner.WholeInputRest(restAfter);
        repeated.Finish(record, restBefore - restAfter, scanner.GetLineNumber() - lineBefore);
    }

    void ReadProgram()
    {
        // The order is fixed, and unlike in a bank the scripts element is required, though it may
        // be empty.
        ObjectElement(
            XML_Z2_PROGRAM, {XML_INDEX, XML_NAME, XML_VERSION}, XML_SECTION_PROGRAM,
            [this](const auto& v) { receiver->BeginProgram(v[0], v[1], v[2]); },
            [this]
            {
                Require(XML_SCRIPTS);
                Scripts();
                if (Optional(XML_AUTOMATION, [this] { Automation(); }) != XML_POLYPHONY)
                    Fail();
                Polyphony();
                Require(XML_PROGRAM_INSERT_FX);
                EffectChain(XML_PROGRAM_INSERT_FX, XML_SECTION_PROGRAM_INSERT_FX);
                Require(XML_PROGRAM_SEND_FX);
                EffectChain(XML_PROGRAM_SEND_FX, XML_SECTION_PROGRAM_SEND_FX);
                Require(XML_GROUPS);
                // Groups and zones open no section of their own (0); the receiver sees only the
                // objects inside. All groups are reported before the first zone, whose start tag
                // refers to a group by index.
                Section(XML_GROUPS, 0, XML_Z2_GROUP, [this] { Group(); });
                Require(XML_ZONES);
                Section(XML_ZONES, 0, XML_Z2_ZONE, [this] { Zone(); });
            },
            [this] { receiver->EndProgram(); });
    }

    void Group()
    {
        // Automation alone may be left out; each of the other children must be present in this
        // order, even if only in an empty form.
        ObjectElement(
            XML_Z2_GROUP, {XML_INDEX, XML_NAME, XML_VERSION}, XML_SECTION_GROUP,
            [this](const auto& v) { receiver->BeginGroup(v[0], v[1], v[2]); },
            [this]
            {
                if (Optional(XML_AUTOMATION, [this] { Automation(); }) != XML_PLAY_POS_OFFSET)
                    Fail();
                VersionedValues(XML_PLAY_POS_OFFSET, XML_ELEMENT_PLAY_POS_OFFSET);
                Require(XML_LOOP_OFFSET);
                VersionedValues(XML_LOOP_OFFSET, XML_ELEMENT_LOOP_OFFSET);
                Require(XML_GROUP_START);
                Section(XML_GROUP_START, XML_SECTION_GROUP_START, XML_START_CRITERIA,
                        [this] { IndexedElement(XML_START_CRITERIA, XML_ELEMENT_START_CRITERIA); });
                Require(XML_PLAYBACK_MODE);
                VersionedValues(XML_PLAYBACK_MODE, XML_ELEMENT_PLAYBACK_MODE);
                Require(XML_GROUP_INSERT_FX);
                EffectChain(XML_GROUP_INSERT_FX, XML_SECTION_GROUP_INSERT_FX);
                Require(XML_INT_MODULATORS);
                Section(XML_INT_MODULATORS, XML_SECTION_INT_MODULATORS, XML_Z2_INTMOD, [this] { IntMod(); });
                Require(XML_EXT_MODULATORS);
                Section(XML_EXT_MODULATORS, XML_SECTION_EXT_MODULATORS, XML_Z2_EXTMOD, [this] { ExtMod(); });
            },
            [this] { receiver->EndGroup(); });
    }

    void Zone()
    {
        // A zone names its group in an attribute instead of standing inside it, so BeginZone gets
        // that index next to the zone's own.
        ObjectElement(
            XML_Z2_ZONE, {XML_INDEX, XML_GROUP_IDX, XML_VERSION}, XML_SECTION_ZONE,
            [this](const auto& v) { receiver->BeginZone(v[0], v[1], v[2]); },
            [this]
            {
                Require(XML_LOOPS);
                Section(XML_LOOPS, XML_SECTION_LOOPS, XML_LOOP,
                        [this] { IndexedElement(XML_LOOP, XML_ELEMENT_LOOP); });
                Require(XML_SAMPLE);
                Sample();
                Require(XML_SLICES);
                Slices();
            },
            [this] { receiver->EndZone(); });
    }

    // A container element: children of one kind, one or more, or one of its
    // empty forms. Section 0: the element opens no section.
    template <typename Child>
    void Section(int32_t name, int32_t section, int32_t child, Child&& parse, int forms = EMPTY_BOTH)
    {
        Nesting nesting(*this);
        // With EMPTY_NONE the start tag must end with ">" and the comma expression answers false,
        // so reading goes on to the children. An empty element returns before BeginSection: the
        // receiver is told nothing about it, not even the section.
        if (forms != EMPTY_NONE ? IsEmpty(name, forms) : (Expect(XML_CLOSE), false))
            return;
        if (section != 0)
            receiver->BeginSection(section);
        OneOrMore(child, parse);
        EndTag(name);
        if (section != 0)
            receiver->EndSection();
    }

    void Parameters()
    {
        Nesting nesting(*this);
        // For empty parameters no HandleElement call is made at all, so the receiver must not
        // count on one for each object.
        if (IsEmpty(XML_PARAMETERS, EMPTY_BOTH))
            return;
        Handle(XML_ELEMENT_PARAMETERS, ValuesThenEnd(XML_PARAMETERS));
    }

    void Scripts()
    {
        Section(XML_SCRIPTS, XML_SECTION_SCRIPTS, XML_SCRIPT, [this] { Script(); });
    }

    void Script() { IndexedElement(XML_SCRIPT, XML_ELEMENT_SCRIPT); }

    // Script, VoiceGroup, StartCriteria, Loop: index and version, a V list;
    // tag = index, ("version", ...) appended.
    void IndexedElement(int32_t name, int32_t kind)
    {
        Nesting nesting(*this);
        const char* index = Attribute(XML_INDEX);
        const char* version = Attribute(XML_VERSION);
        Expect(XML_CLOSE);
        XmlValueListPtr list = ValuesThenEnd(name);
        // The index becomes the list's tag and not a pair, unlike in IndexedList. Index 3 with two
        // V pairs gives tag 3 and three pairs, the version last.
        TagWithIndex(*list, index);
        AppendPair(*list, PAIR_VERSION, version);
        Handle(kind, std::move(list));
    }

    void Automation()
    {
        // An automation object has no index attribute, so its list gets a version pair but no tag
        // here.
        Section(
            XML_AUTOMATION, XML_SECTION_AUTOMATION, XML_AUT_OBJ,
            [this]
            {
                Nesting nesting(*this);
                const char* version = Attribute(XML_VERSION);
                Expect(XML_CLOSE);
                XmlValueListPtr list = ValuesThenEnd(XML_AUT_OBJ);
                AppendPair(*list, PAIR_VERSION, version);
                Handle(XML_ELEMENT_AUT_OBJ, std::move(list));
            },
            EMPTY_SLASH);
    }

    void Polyphony()
    {
        // No empty form is allowed, so at least one voice group must follow.
        Section(
            XML_POLYPHONY, XML_SECTION_POLYPHONY, XML_VOICE_GROUP,
            [this] { IndexedElement(XML_VOICE_GROUP, XML_ELEMENT_VOICE_GROUP); }, EMPTY_NONE);
    }

    // PlayPosOffset, LoopOffset, PlaybackMode: version, a V list or an
    // empty form.
    void VersionedValues(int32_t name, int32_t kind)
    {
        Nesting nesting(*this);
        const char* version = Attribute(XML_VERSION);
        // The version attribute is required even in an empty form, but is then dropped without a
        // call to the receiver.
        if (IsEmpty(name, EMPTY_BOTH))
            return;
        XmlValueListPtr list = ValuesThenEnd(name);
        AppendPair(*list, PAIR_VERSION, version);
        Handle(kind, std::move(list));
    }

    // ProgramInsertFX, ProgramSendFX, GroupInsertFX (with a section) and
    // FXChain (section 0).
    void EffectChain(int32_t name, int32_t section)
    {
        // Used with a section for the chains of programs and groups and with 0 for FXChain, whose
        // effects reach the receiver without a section around them.
        Section(name, section, XML_Z2_EFFECT, [this] { Effect(); });
    }

    void Effect()
    {
        Nesting nesting(*this);
        const char* index = Attribute(XML_INDEX);
        const char* version = Attribute(XML_VERSION);
        Expect(XML_CLOSE);
        int32_t next = 0;
        // An effect needs at least one V pair and then exactly one typed child. ValueList has
        // already opened that child when it returns; if there was none, next is 0 and Child fails.
        XmlValueListPtr list = ValueList(0, next);
        XmlValueListPtr child = Child(next, EFFECT_CHILDREN);
        EndTag(XML_Z2_EFFECT);
        TagWithIndex(*list, index);
        AppendPair(*list, PAIR_VERSION, version);
        // Both lists go over together: first the effect's own values, tagged with its index, then
        // those of the child, tagged with its kind.
        Handle(XML_ELEMENT_EFFECT, std::move(list), std::move(child));
    }

    // A typed child of an effect or a modulator, already opened.
    template <size_t N>
    XmlValueListPtr Child(int32_t name, const ChildKind (&kinds)[N])
    {
        for (const ChildKind& kind : kinds)
        {
            if (kind.token != name)
                continue;
            Nesting nesting(*this);
            const char* type = kind.hasType ? Attribute(XML_TYPE) : nullptr;
            const char* version = Attribute(XML_VERSION);
            Expect(XML_CLOSE);
            XmlValueListPtr list = ValuesThenEnd(name);
            // Type and version go behind the V pairs, in the order of the attributes. A receiver
            // that applies pairs in sequence therefore meets the values before the type.
            if (kind.hasType)
                AppendPair(*list, PAIR_TYPE, type);
            AppendPair(*list, PAIR_VERSION, version);
            receiver->SetValueListTag(*list, kind.code);
            return list;
        }
        // A name that is not in the table ends the parse; Fail does not return, so no value is
        // needed here.
        Fail();
    }

    XmlValueListPtr Targets()
    {
        Nesting nesting(*this);
        Expect(XML_CLOSE);
        // The section opens and closes around the reading only. The targets themselves are handed
        // over later with their modulator, after EndSection.
        receiver->BeginSection(XML_SECTION_TARGETS);
        XmlValueListPtr list = JoinedLists(XML_TARGET);
        EndTag(XML_TARGETS);
        receiver->EndSection();
        return list;
    }

    void IntMod()
    {
        Nesting nesting(*this);
        const char* index = Attribute(XML_INDEX);
        const char* version = Attribute(XML_VERSION);
        Expect(XML_CLOSE);
        Require(XML_TARGETS);
        XmlValueListPtr targets = Targets();
        int32_t next = 0;
        // The modulator's own pairs follow its targets and end where the typed child opens, so the
        // child is required.
        XmlValueListPtr list = ValueList(0, next);
        XmlValueListPtr child = Child(next, MODULATOR_CHILDREN);
        EndTag(XML_Z2_INTMOD);
        TagWithIndex(*list, index);
        AppendPair(*list, PAIR_VERSION, version);
        // The targets come first, then the modulator's values, then the child's; the index is the
        // tag of the second list, not of the first.
        Handle(XML_ELEMENT_INT_MOD, std::move(targets), std::move(list), std::move(child));
    }

    void ExtMod()
    {
        Nesting nesting(*this);
        const char* index = Attribute(XML_INDEX);
        const char* version = Attribute(XML_VERSION);
        Expect(XML_CLOSE);
        Require(XML_TARGETS);
        XmlValueListPtr targets = Targets();
        int32_t next = 0;
        XmlValueListPtr list = ValueList(0, next);
        XmlValueListPtr table;
        // The table is optional: without it the third list stays null. Any other element in its
        // place fails.
        if (next != 0)
        {
            if (next != XML_MOD_TABLE)
                Fail();
            table = ModTable();
        }
        EndTag(XML_Z2_EXTMOD);
        TagWithIndex(*list, index);
        AppendPair(*list, PAIR_VERSION, version);
        Handle(XML_ELEMENT_EXT_MOD, std::move(targets), std::move(list), std::move(table));
    }

    XmlValueListPtr ModTable()
    {
        // Answers the list instead of handing it over, because the table is either part of an
        // external modulator or the whole content of a preset.
        Nesting nesting(*this);
        const char* version = Attribute(XML_VERSION);
        Expect(XML_CLOSE);
        XmlValueListPtr list = ValuesThenEnd(XML_MOD_TABLE);
        AppendPair(*list, PAIR_VERSION, version);
        return list;
    }

    void Sample()
    {
        Nesting nesting(*this);
        Expect(XML_CLOSE);
        // There is no empty form: a sample element must hold at least one V pair, and it has
        // neither index nor version.
        Handle(XML_ELEMENT_SAMPLE, ValuesThenEnd(XML_SAMPLE));
    }

    void Slices()
    {
        Nesting nesting(*this);
        if (IsEmpty(XML_SLICES, EMPTY_BOTH))
            return;
        receiver->BeginSection(XML_SECTION_SLICES);
        XmlValueListPtr list = JoinedLists(XML_SLICE);
        EndTag(XML_SLICES);
        // Unlike the targets, the slices are handed over while their section is still open.
        Handle(XML_ELEMENT_SLICES, std::move(list));
        receiver->EndSection();
    }

    void Outputs()
    {
        Nesting nesting(*this);
        if (IsEmpty(XML_OUTPUTS, EMPTY_BOTH))
            return;
        receiver->BeginSection(XML_SECTION_OUTPUTS);
        // Written out instead of using Section because a parameters element comes first and the
        // outputs behind it may be missing altogether.
        Require(XML_PARAMETERS);
        Parameters();
        while (Peek() == XML_OPEN)
        {
            Require(XML_OUTPUT);
            Output();
        }
        EndTag(XML_OUTPUTS);
        receiver->EndSection();
    }

    void OutputsNextPlugin()
    {
        Section(XML_OUTPUTS_NEXT_PLUGIN, XML_SECTION_OUTPUTS_NEXT_PLUGIN, XML_OUTPUT, [this] { Output(); });
    }

    void Output()
    {
        Nesting nesting(*this);
        const char* index = Attribute(XML_INDEX);
        // Set as soon as the index is read, since the effects of this output's chain are reported
        // before the output itself and carry only their own indexes.
        receiver->SetOutputIndex(ReadXmlInt(index));
        const char* name = Attribute(XML_NAME);
        const char* version = Attribute(XML_VERSION);
        Expect(XML_CLOSE);
        XmlValueListPtr list;
        int32_t first = OpenNext();
        // An output holds either its V pairs directly, or a parameters element followed by an
        // effect chain. Since first is already opened, the V case passes it on to ValueList.
        if (first == XML_V)
        {
            int32_t next = 0;
            list = ValueList(first, next);
            if (next != 0)
                Fail();
        }
        else if (first == XML_PARAMETERS)
        {
            {
                // The inner block ends this nesting level before the chain is opened, so the two
                // count as neighbours and not as nested. These parameters have no empty form.
                Nesting parameters(*this);
                Expect(XML_CLOSE);
                list = ValuesThenEnd(XML_PARAMETERS);
            }
            Require(XML_FX_CHAIN);
            EffectChain(XML_FX_CHAIN, 0);
        }
        else
            Fail();
        EndTag(XML_OUTPUT);
        // Here the name too travels as a pair, in front of the version, because no begin call
        // exists to carry it.
        AppendPair(*list, PAIR_NAME, name);
        AppendPair(*list, PAIR_VERSION, version);
        Handle(XML_ELEMENT_OUTPUT, std::move(list));
    }

    void Preset()
    {
        Nesting nesting(*this);
        const char* version = Attribute(XML_VERSION);
        Expect(XML_CLOSE);
        // The only call for the preset itself; no end call or section follows. Its content is
        // exactly one element, since the end tag is demanded right behind it.
        receiver->BeginPreset(version);
        switch (OpenNext())
        {
        case XML_PLAYBACK_MODE:
            VersionedValues(XML_PLAYBACK_MODE, XML_ELEMENT_PLAYBACK_MODE);
            break;
        case XML_Z2_INTMOD:
            IntMod();
            break;
        case XML_Z2_EFFECT:
            Effect();
            break;
        case XML_MOD_TABLE:
            // Outside an external modulator the table is handed over on its own, as the first
            // list.
            Handle(XML_ELEMENT_MOD_TABLE, ModTable());
            break;
        case XML_FX_CHAIN:
            EffectChain(XML_FX_CHAIN, 0);
            break;
        case XML_SCRIPT:
            Script();
            break;
        default:
            Fail();
        }
        EndTag(XML_Z2_PRESET);
    }

    XmlScanner& scanner;
    // The loader, or while a program element is recorded the recorder in
    // front of it.
    PatchXmlReceiver* receiver;
    // Belongs to the parser, so records are shared between the programs of one text and end with
    // the parse.
    RepeatedPrograms repeated;
    const int32_t maxDepth;
    int32_t depth = 0;
    int32_t token = XML_END;
    // The text belonging to the last token read; XmlLex sets it.
    const char* tokenValue = nullptr;
    bool hasToken = false;
};
} // namespace

XmlValuePair PatchXmlReceiver::NewValuePair(const char* name, const char* value)
{
    return XmlValuePair{name, value};
}

XmlValueListPtr PatchXmlReceiver::NewValueList(XmlValuePair pair)
{
    // Room for the usual lists from the start (the Parameters of a group or
    // zone, a modulation table), so that they do not grow step by step.
    constexpr size_t USUAL_PAIRS = 32;
    auto list = std::make_unique<XmlValueList>();
    list->pairs.reserve(USUAL_PAIRS);
    list->pairs.push_back(pair);
    return list;
}

void PatchXmlReceiver::AddValuePair(XmlValueList& list, XmlValuePair pair)
{
    list.pairs.push_back(pair);
}

void PatchXmlReceiver::JoinValueLists(XmlValueList& first, XmlValueListPtr second)
{
    // A null list adds nothing. Otherwise the pairs of second are appended in their order and the
    // list is released with its tag; first keeps its own.
    if (second)
        first.pairs.insert(first.pairs.end(), second->pairs.begin(), second->pairs.end());
}

void PatchXmlReceiver::SetValueListTag(XmlValueList& list, int32_t tag)
{
    list.tag = tag;
}

int32_t ParsePatchXml(XmlScanner& scanner, PatchXmlReceiver& receiver, int32_t maxDepth)
{
    // Each call starts with a fresh depth and no program records. The scanner is not restarted
    // here: reading begins wherever it stands.
    return Parser(scanner, receiver, maxDepth).Run();
}
