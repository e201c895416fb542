/*
 * Turns a program's group settings into the source text of three scripts, for slots 5, 6 and 7. A
 * Generation object first tallies the groups, then its steps append statements to shared callback
 * fragments, so the call order in Run is the statement order in the scripts. Slot 5 covers the
 * pedal, slice playback and transposition, slot 6 plays release notes, and slot 7 decides which
 * groups may sound. The scripts pass information on through event parameters: 1 and 2 carry a zone
 * and a slice, 3 marks a release note. Fragments left empty produce no callback.
 */
#include "engine/script/SystemScriptGenerator.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <utility>

namespace
{
// printf into the end of text.
[[gnu::format(printf, 2, 3)]] void Append(std::string& text, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // The measuring vsnprintf uses up args, so the writing pass needs a copy taken before it. A
    // literal % in a format must be doubled here, while text added with += takes a single one.
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (n > 0)
    {
        const size_t at = text.size();
        // The extra byte holds the terminator vsnprintf writes, and the second resize drops it:
        // adding 3 characters to 10 goes to 14, then 13.
        text.resize(at + static_cast<size_t>(n) + 1);
        std::vsnprintf(text.data() + at, static_cast<size_t>(n) + 1, format, again);
        text.resize(at + static_cast<size_t>(n));
    }
    va_end(again);
}

// Values of a criterion's mode. Mode 0 marks an unused criterion, which gets no term in the
// generated condition.
constexpr int32_t MODE_ON_KEY = 1;
constexpr int32_t MODE_ON_CONTROLLER = 2;
constexpr int32_t MODE_ROUND_ROBIN = 3;
constexpr int32_t MODE_RANDOM = 4;
constexpr int32_t MODE_SLICE_TRIGGER = 5;

// The nine callback bodies of the three scripts.
struct Fragments
{
    // The digit is the slot whose script receives the text. The steps only append, so a fragment
    // may hold statements from several of them.
    std::string init7, note7;
    std::string init6, note6, release6;
    std::string init5, note5, controller5, release5;
};

// Both ends belong to the range, like the "case low to high" it is written as.
struct KeyRange
{
    int32_t low;
    int32_t high;
};

// Compares just the fields the mode uses, so leftovers in the others do not keep two groups apart.
// nextCriteria counts as well, because it chooses the operator that joins the next term.
bool SameCriterion(const SystemScriptCriterion& a, const SystemScriptCriterion& b) noexcept
{
    if (a.mode != b.mode || a.nextCriteria != b.nextCriteria)
        return false;
    switch (a.mode)
    {
    case MODE_ON_KEY:
        return a.keyMin == b.keyMin && a.keyMax == b.keyMax;
    case MODE_ON_CONTROLLER:
        return a.controller == b.controller && a.ccMin == b.ccMin && a.ccMax == b.ccMax;
    case MODE_ROUND_ROBIN:
        return a.cycleClass == b.cycleClass;
    case MODE_RANDOM:
        // A random criterion differs even from an identical one, so its group is never merged with
        // another and each such criterion gets its own number in AppendTerm.
        return false; // every random criterion draws on its own
    case MODE_SLICE_TRIGGER:
        return a.sliceZoneIdx == b.sliceZoneIdx && a.sliceZoneSliceIdx == b.sliceZoneSliceIdx &&
               a.sequencerOnly == b.sequencerOnly;
    default:
        return true;
    }
}

// Compares position by position: the same criteria in another order count as different.
bool SameCriteria(const SystemScriptGroup& a, const SystemScriptGroup& b) noexcept
{
    for (int32_t c = 0; c < SystemScriptGroup::CRITERIA; ++c)
        if (!SameCriterion(a.criteria[c], b.criteria[c]))
            return false;
    return true;
}

bool HasActiveCriterion(const SystemScriptGroup& group) noexcept
{
    return std::any_of(std::begin(group.criteria), std::end(group.criteria),
                       [](const SystemScriptCriterion& c) { return c.mode != 0; });
}

// The groups' indexes as declarations of arrays of at most 512 entries:
// "\tdeclare %<name>_<a>[<size>] := (i, j, ...)", ten to a line.
void AppendGroupArrays(std::string& text, const char* name, const std::vector<int32_t>& groups)
{
    const auto total = static_cast<int32_t>(groups.size());
    for (int32_t a = 0; a * SystemScriptGenerator::ARRAY_CHUNK < total; ++a)
    {
        // 1100 groups, for example, become arrays _0 and _1 of 512 entries and _2 of 76. An empty
        // list declares nothing.
        const int32_t first = a * SystemScriptGenerator::ARRAY_CHUNK;
        const int32_t size = std::min(total - first, SystemScriptGenerator::ARRAY_CHUNK);
        Append(text, "\tdeclare %%%s_%d[%d] := (", name, a, size);
        for (int32_t i = 0; i < size; ++i)
        {
            // The "..." continues the script statement on the next line.
            if (i > 0)
                text += i % 10 == 0 ? ", ...\n\t\t\t\t\t" : ", ";
            Append(text, "%d", groups[static_cast<size_t>(first + i)]);
        }
        text += ")\n";
    }
}

// Rounds up, to match the number of arrays AppendGroupArrays declares: 512 groups give (512 + 511)
// / 512 = 1, 513 give 2, and none give 0.
int32_t Chunks(size_t count) noexcept
{
    const auto n = static_cast<int32_t>(count);
    return (n + SystemScriptGenerator::ARRAY_CHUNK - 1) / SystemScriptGenerator::ARRAY_CHUNK;
}

// "(search(%<name>_0, %GROUPS_AFFECTED[$counter]) >= 0) or ...\n\t\t\t\t(...)"
void AppendSearchTerms(std::string& text, const char* name, int32_t arrays)
{
    // Each array is searched separately and the results are joined with "or". With no arrays
    // nothing is appended and the caller's if() would stay empty, so callers check for groups
    // first.
    for (int32_t a = 0; a < arrays; ++a)
    {
        if (a > 0)
            text += " or ...\n\t\t\t\t";
        Append(text, "(search(%%%s_%d, %%GROUPS_AFFECTED[$counter]) >= 0)", name, a);
    }
}

// Good for one Run: fragments, lists and counters accumulate and are not reset. The program is
// held by reference and must outlive the object.
class Generation
{
public:
    explicit Generation(const SystemScriptProgram& p) : program(p) {}

    SystemScriptTexts Run()
    {
        // Must come first, since the tests below and the later steps read the lists and totals it
        // fills.
        Count();
        Pedal();
        if (!releaseGroups.empty())
            ReleaseTriggers();
        if (!keyRanges.empty())
            KeySelect();
        // Follows ReleaseTriggers because that step writes allow_group calls, which would readmit
        // groups refused here. It also follows KeySelect, so a pressed switch key already counts
        // for its own note.
        StartCriteria();
        if (!sliceGroups.empty())
            SliceSequencer();
        Transposition();

        SystemScriptTexts texts;
        Assemble(texts.slot5, {{"on init\n", &f.init5},
                               {"on note\n", &f.note5},
                               {"on controller\n", &f.controller5},
                               {"on release\n", &f.release5}});
        Assemble(texts.slot6,
                 {{"on init\n", &f.init6}, {"on note\n", &f.note6}, {"on release\n", &f.release6}});
        Assemble(texts.slot7, {{"on init\n", &f.init7}, {"on note\n", &f.note7}});
        return texts;
    }

private:
    void Count()
    {
        for (size_t g = 0; g < program.groups.size(); ++g)
        {
            const SystemScriptGroup& group = program.groups[g];
            const auto index = static_cast<int32_t>(g);
            if (group.releaseTrigger)
            {
                releaseGroups.push_back(index);
                // Recorded only for release groups, so monoGroups is a subset of releaseGroups and
                // equal sizes mean that all of them are monophonic.
                if (group.releaseTriggerNoteMonophonic)
                    monoGroups.push_back(index);
            }
            if (group.sliceSequencer)
                sliceGroups.push_back(index);
            for (const SystemScriptCriterion& c : group.criteria)
            {
                // Classes count from 0, so the cycle length is the highest class plus one: classes
                // 0 and 2 give 3 steps, the middle one matching no group.
                if (c.mode == MODE_ROUND_ROBIN)
                    roundRobinClasses = std::max(roundRobinClasses, c.cycleClass + 1);
                else if (c.mode == MODE_RANDOM)
                    ++randomCriteria;
                else if (c.mode == MODE_ON_KEY && KeyRangeIndex(c) < 0)
                    keyRanges.push_back({c.keyMin, c.keyMax});
            }
        }
    }

    int32_t KeyRangeIndex(const SystemScriptCriterion& c) const noexcept
    {
        for (size_t i = 0; i < keyRanges.size(); ++i)
            if (keyRanges[i].low == c.keyMin && keyRanges[i].high == c.keyMax)
                return static_cast<int32_t>(i);
        return -1;
    }

    bool Slices() const noexcept { return !sliceGroups.empty(); }

    void Pedal()
    {
        // With the condition set, the USE_CODE_IF_NOT blocks for the pedal are left out of the
        // script.
        if (program.cc64Mode > 2)
            f.init5 += "SET_CONDITION(NO_SYS_SCRIPT_PEDAL)\n\n";
        // The mark is set before the pedal test, so that the note_off by mark in the controller
        // callback finds the held note. The exit also skips whatever later steps append to this
        // callback, which keeps a slice sequence running while the pedal is down.
        f.release5 += "USE_CODE_IF_NOT(NO_SYS_SCRIPT_PEDAL)\n\tset_event_mark($EVENT_ID, $MARK_28)\n"
                      "\tif(%CC[64] >= 64)\n\t\tignore_event($EVENT_ID)\n\t\texit\n\tend if\nEND_USE_CODE\n";
        f.controller5 += "\n\t{damping pedal:}\n";
        f.controller5 += "USE_CODE_IF_NOT(NO_SYS_SCRIPT_PEDAL)\n\tif(%CC_TOUCHED[64] > 0 and %CC[64] < 64)\n"
                         "\t\tnote_off(by_marks($MARK_28))\n";
        // $stopSliceSeq is declared by SliceSequencer, which runs only under this same condition.
        if (Slices())
            f.controller5 += "\t\t$stopSliceSeq := 1\n";
        f.controller5 += "\tend if\nEND_USE_CODE\n";
    }

    // Splits the work between two scripts: slot 6 plays an extra note when a key is released, and
    // slot 7 lets the release groups sound for that note alone. Needs at least one release group.
    void ReleaseTriggers()
    {
        const int32_t arrays = Chunks(releaseGroups.size());
        const int32_t monoArrays = Chunks(monoGroups.size());
        const bool someMono = !monoGroups.empty();
        // The separate array of monophonic groups is needed only when the release groups are
        // mixed. If all are monophonic, the event is stored without a search.
        const bool partlyMono = someMono && monoGroups.size() != releaseGroups.size();

        f.init6 += "USE_CODE_IF_NOT(NO_SYS_SCRIPT_RLS_TRIG)\n\tdeclare $counter\n\tdeclare $eventID\n";
        f.init7 += "USE_CODE_IF_NOT(NO_SYS_SCRIPT_RLS_TRIG)\n\tdeclare $counter\n";
        AppendGroupArrays(f.init6, "rlsTrigGroups", releaseGroups);
        AppendGroupArrays(f.init7, "rlsTrigGroups", releaseGroups);
        if (partlyMono)
            AppendGroupArrays(f.init6, "rlsTrigGroupsNoteMono", monoGroups);
        if (someMono)
        {
            // Holds the last release note for each of the 128 keys, -1 for none. The next press of
            // the key ends that note and clears the entry.
            f.init6 += "\tdeclare %noteMonoEventID[128] := (-1)\n";
            f.note6 +=
                "USE_CODE_IF_NOT(NO_SYS_SCRIPT_RLS_TRIG)\n\tif(%noteMonoEventID[$EVENT_NOTE] >= 0)\n"
                "\t\tnote_off(%noteMonoEventID[$EVENT_NOTE])\n\t\t%noteMonoEventID[$EVENT_NOTE] := -1\n"
                "\tend if\nEND_USE_CODE\n";
        }
        f.init6 += "END_USE_CODE\n";
        f.init7 += "END_USE_CODE\n";

        // A key let go with the pedal down leaves the callback here, before a release note is
        // played.
        f.release6 +=
            "USE_CODE_IF_NOT(NO_SYS_SCRIPT_RLS_TRIG)\nUSE_CODE_IF_NOT(NO_SYS_SCRIPT_PEDAL)\n"
            "\tif(%CC[64] >= 64) {damping pedal down?}\n\t\texit {then don't trigger the rls group!}\n"
            "\tend if\nEND_USE_CODE\n\n";
        // The loop exits at the first affected group found in the release arrays, so one key
        // release starts one release note however many groups match. Slot 7 then opens all release
        // groups for it.
        f.release6 += "\t$counter := 0\n\twhile($counter < num_elements(%GROUPS_AFFECTED))\n\t\tif(";
        AppendSearchTerms(f.release6, "rlsTrigGroups", arrays);
        f.release6 += ")\n";
        f.release6 += "\t\t\t$eventID := play_note($EVENT_NOTE, $EVENT_VELOCITY, 0, 0)\n"
                      "\t\t\t_will_never_terminate($eventID)\n\t\t\tset_event_par($eventID, 3, 1)\n";
        if (partlyMono)
        {
            f.release6 += "\t\t\tif(";
            AppendSearchTerms(f.release6, "rlsTrigGroupsNoteMono", monoArrays);
            f.release6 += ")\n";
            f.release6 += "\t\t\t\t%noteMonoEventID[$EVENT_NOTE] := $eventID\n\t\t\tend if\n";
        }
        else if (someMono)
            f.release6 += "\t\t\t%noteMonoEventID[$EVENT_NOTE] := $eventID\n";
        f.release6 += "\t\t\texit\n\t\tend if\n\t\tinc($counter)\n\tend while\n";
        f.release6 += "END_USE_CODE\n\n";

        Append(f.note7, "\n\t{%d. release triggering:}\n", section++);
        // Parameter 3, set in slot 6, tells the cases apart. A release note first loses all groups
        // and then regains the release groups; an ordinary note loses just the release groups.
        f.note7 +=
            "USE_CODE_IF_NOT(NO_SYS_SCRIPT_RLS_TRIG)\n\tif(%EVENT_PAR[3] > 0) {came from rls. trigg?}\n"
            "\t\tdisallow_group($ALL_GROUPS)\n";
        for (int32_t a = 0; a < arrays; ++a)
            Append(f.note7,
                   "\t\t$counter := 0\n\t\twhile($counter < num_elements(%%rlsTrigGroups_%d))\n"
                   "\t\t\tallow_group(%%rlsTrigGroups_%d[$counter])\n\t\t\tinc($counter)\n\t\tend while\n",
                   a, a);
        f.note7 += "\telse\n";
        for (int32_t a = 0; a < arrays; ++a)
            Append(f.note7,
                   "\t\t_reset_rls_trig_counter($EVENT_NOTE)\n\t\t$counter := 0\n"
                   "\t\twhile($counter < num_elements(%%rlsTrigGroups_%d))\n"
                   "\t\t\tdisallow_group(%%rlsTrigGroups_%d[$counter])\n\t\t\tinc($counter)\n\t\tend while\n",
                   a, a);
        f.note7 += "\tend if\nEND_USE_CODE\n";
    }

    void KeySelect()
    {
        // Needs a non-empty list because of front(). The lowest and highest keys are found in the
        // same pass that declares the switches.
        int32_t lowest = keyRanges.front().low;
        int32_t highest = keyRanges.front().high;
        for (size_t i = 0; i < keyRanges.size(); ++i)
        {
            const KeyRange& r = keyRanges[i];
            // A range holding the default key starts selected, so its groups can play before a
            // switch key is pressed.
            const bool selected =
                program.defaultKeyKeySwitch >= r.low && program.defaultKeyKeySwitch <= r.high;
            Append(f.init7, "\tdeclare $keySelectRange_%d := %d\n", static_cast<int32_t>(i),
                   selected ? 1 : 0);
            lowest = std::min(lowest, r.low);
            highest = std::max(highest, r.high);
        }
        Append(f.note7, "\n\t{%d. setup key select:}\n", section++);
        // Only notes inside the overall span change the selection. With ranges 24 to 26 and 30 to
        // 31, note 40 leaves it alone, while note 28 clears both switches and sets neither.
        Append(f.note7, "\tif(in_range($EVENT_NOTE, %d, %d))\n", lowest, highest);
        for (size_t i = 0; i < keyRanges.size(); ++i)
            Append(f.note7, "\t\t$keySelectRange_%d := 0\n", static_cast<int32_t>(i));
        f.note7 += "\n\t\tselect($EVENT_NOTE)\n";
        for (size_t i = 0; i < keyRanges.size(); ++i)
            Append(f.note7, "\t\t\tcase %d to %d\n\t\t\t\t$keySelectRange_%d := 1\n", keyRanges[i].low,
                   keyRanges[i].high, static_cast<int32_t>(i));
        f.note7 += "\t\tend select\n\tend if\n";
    }

    // The term of one criterion of a group's start condition.
    void AppendTerm(std::string& text, const SystemScriptCriterion& c)
    {
        // SliceSequencer plays its slices with note and velocity -1. When it is in use, ordinary
        // criteria also demand values of at least 0, so those events do not start their groups.
        const char* closing = Slices() ? "and ($EVENT_NOTE >= 0 and $EVENT_VELOCITY >= 0))" : ")";
        switch (c.mode)
        {
        case MODE_ON_KEY:
            Append(text, "($keySelectRange_%d = 1%s", KeyRangeIndex(c), closing);
            break;
        case MODE_ON_CONTROLLER:
            Append(text, "(in_range(%%CC[%d], %d, %d)%s", c.controller, c.ccMin, c.ccMax, closing);
            break;
        case MODE_ROUND_ROBIN:
            Append(text, "($curIdxRoundRobin = %d%s", c.cycleClass, closing);
            break;
        case MODE_RANDOM:
            // Numbers follow the order in which terms are written, from 0 to randomCriteria - 1,
            // the same span the script draws from.
            Append(text, "($curIdxRandom = %d%s", randomIndex++, closing);
            break;
        case MODE_SLICE_TRIGGER:
            // The parameters match what SliceSequencer sets on its events. The offset of 1000
            // keeps zone 0 and slice 0 apart from a parameter that was left at 0. Without
            // sequencerOnly, ordinary notes pass too.
            if (c.sequencerOnly)
                Append(text, "(%%EVENT_PAR[1] = (%d + 1000) and %%EVENT_PAR[2] = (%d + 1000))",
                       c.sliceZoneIdx, c.sliceZoneSliceIdx);
            else
                Append(
                    text,
                    "($EVENT_NOTE >= 0 or (%%EVENT_PAR[1] = (%d + 1000) and %%EVENT_PAR[2] = (%d + 1000)))",
                    c.sliceZoneIdx, c.sliceZoneSliceIdx);
            break;
        default:
            break;
        }
    }

    void StartCriteria()
    {
        Append(f.note7, "\n\t{%d. check group start criteria:}\n", section);
        if (roundRobinClasses > 0)
        {
            Append(f.init7, "\tdeclare const $numRoundRobin := %d\n", roundRobinClasses);
            // Starts at -1 because the index is raised before use: with 3 classes the notes get 0,
            // 1, 2, then 0 again.
            f.init7 += "\tdeclare $curIdxRoundRobin := -1\n";
            f.note7 +=
                "\tinc($curIdxRoundRobin)\n\t$curIdxRoundRobin := $curIdxRoundRobin mod $numRoundRobin\n";
        }
        if (randomCriteria > 0)
        {
            Append(f.init7, "\tdeclare const $numRandom := %d\n", randomCriteria);
            f.init7 += "\tdeclare $curIdxRandom\n";
            // Drawn once per note and compared with a different number in each random criterion,
            // so one of them matches.
            f.note7 += "\t$curIdxRandom := random(0, $numRandom - 1)\n";
        }

        const auto count = program.groups.size();
        std::vector<bool> handled(count, false);
        for (size_t g = 0; g < count; ++g)
        {
            const SystemScriptGroup& group = program.groups[g];
            const bool active = HasActiveCriterion(group);
            // A group without criteria normally needs no test. With slice sequencing it still gets
            // one, to keep out events with note -1.
            if (handled[g] || (!active && !Slices()))
                continue;
            // The condition is negated: groups are allowed by default, and the script refuses
            // those whose criteria fail.
            f.note7 += "\tif(not (";
            if (!active)
                f.note7 += "($EVENT_NOTE >= 0 and $EVENT_VELOCITY >= 0)";
            const SystemScriptCriterion* previous = nullptr;
            for (const SystemScriptCriterion& c : group.criteria)
            {
                if (c.mode == 0)
                    continue;
                if (previous != nullptr)
                {
                    // The operator comes from the last active criterion, as unused ones in between
                    // are skipped and do not replace it.
                    const int32_t join = previous->nextCriteria;
                    f.note7 += join == 1 ? " and not ...\n" : join == 2 ? " or ...\n" : " and ...\n";
                    f.note7 += "\t\t";
                }
                AppendTerm(f.note7, c);
                previous = &c;
            }
            f.note7 += "))\n";
            Append(f.note7, "\t\t\tdisallow_group(%d)\n", static_cast<int32_t>(g));
            // Groups with equal criteria share this if block. Marking them as handled keeps the
            // outer loop from writing the same test again.
            for (size_t h = 0; h < count; ++h)
                if (h != g && SameCriteria(group, program.groups[h]))
                {
                    Append(f.note7, "\t\t\tdisallow_group(%d)\n", static_cast<int32_t>(h));
                    handled[h] = true;
                }
            f.note7 += "\tend if\n";
            handled[g] = true;
        }
    }

    // Writes a player into slot 5 that steps through the slices of each listed group, starting one
    // short note per slice and waiting out its length. Polyphonic variables give every held note
    // its own position.
    void SliceSequencer()
    {
        f.init5 += "\tdeclare polyphonic $groupIdx\n\tdeclare polyphonic $counter\n\tdeclare $eventID\n"
                   "\tdeclare $stopSliceSeq\n\tdeclare polyphonic $sliceIdx\n\tdeclare polyphonic $loopIdx\n"
                   "\tdeclare polyphonic $loopCount\n\tdeclare $loopValid\n";
        f.note5 += "\t$counter := 0\n\twhile($counter < num_elements(%GROUPS_AFFECTED))\n"
                   "\t\t$groupIdx := %GROUPS_AFFECTED[$counter]\n";
        for (int32_t g : sliceGroups)
        {
            // The group must not sound from the key itself, so slot 7 refuses it for every note.
            Append(f.note7, "\n\n\tdisallow_group(%d) {internal-trigger beatmachine group!}\n", g);
            Append(f.note5, "\t\tif($groupIdx = %d)\n", g);
            // $loopCount of -1 means the repeat count of the current loop has yet to be read.
            f.note5 +=
                "\t\t\tif($sliceIdx > 0)\n\t\t\t\texit\n\t\t\tend if\n\t\t\t$sliceIdx := 0\n\t\t\t$loopIdx "
                ":= 0\n"
                "\t\t\t$loopCount := -1\n"
                "\t\t\twhile($sliceIdx >= 0 and $sliceIdx < _num_slices($groupIdx) and $stopSliceSeq = 0)\n"
                "\t\t\t\t$loopValid := _slice_idx_loop_start($groupIdx, $loopIdx)\n"
                "\t\t\t\tif($loopCount < 0)\n\t\t\t\t\t$loopCount := _slice_loop_count($groupIdx, $loopIdx)\n"
                "\t\t\t\tend if\n";
            // Moves past loops with no valid start, stopping at index 7. If that one is invalid
            // too, $loopValid stays negative and the slices play straight through.
            f.note5 += "\t\t\t\twhile($loopValid < 0 and $loopIdx < 7)\n\t\t\t\t\tinc($loopIdx)\n"
                       "\t\t\t\t\t$loopValid := _slice_idx_loop_start($groupIdx, $loopIdx)\n"
                       "\t\t\t\t\tif($loopCount < 0)\n"
                       "\t\t\t\t\t\t$loopCount := _slice_loop_count($groupIdx, $loopIdx)\n"
                       "\t\t\t\t\tend if\n\t\t\t\tend while\n";
            // Zone and slice travel as event parameters with 1000 added, which the slice terms in
            // slot 7 compare against. The slice is raised before the loop end is tested, so
            // reaching the end jumps back to the start.
            Append(f.note5,
                   "\t\t\t\t$eventID := play_note(-1, -1, 0, _slice_length($groupIdx, $sliceIdx))\n"
                   "\t\t\t\tset_event_par($eventID, 1, 1000 + %d)\n"
                   "\t\t\t\tset_event_par($eventID, 2, 1000 + $sliceIdx)\n"
                   "\t\t\t\twait(_slice_length($groupIdx, $sliceIdx))\n\t\t\t\tinc($sliceIdx)\n"
                   "\t\t\t\tif($loopValid >= 0 and ...\n"
                   "\t\t\t\t\t\t\t\t$sliceIdx >= _slice_idx_loop_end($groupIdx, $loopIdx) and ...\n"
                   "\t\t\t\t\t\t\t\t$sliceIdx <= _num_slices($groupIdx))\n"
                   "\t\t\t\t\t$sliceIdx := _slice_idx_loop_start($groupIdx, $loopIdx)\n",
                   program.groups[static_cast<size_t>(g)].sliceZone);
            // A count of 2 jumps back twice, going to 1 and then 0, after which the next loop is
            // taken and its count read afresh. A count of 0 is not lowered, so that loop repeats
            // until the note or the pedal stops it.
            f.note5 +=
                "\t\t\t\t\tif($loopCount > 0)\n\t\t\t\t\t\tdec($loopCount)\n\t\t\t\t\t\tif($loopCount = 0)\n"
                "\t\t\t\t\t\t\tinc($loopIdx)\n\t\t\t\t\t\t\t$loopCount := -1\n\t\t\t\t\t\tend if\n"
                "\t\t\t\t\tend if\n\t\t\t\tend if\n\t\t\tend while\n\t\t\t$stopSliceSeq := 0\n";
            // Ends the sequence of the released note. Even after the pending wait and inc the
            // index is -999, which fails the $sliceIdx >= 0 test.
            f.release5 += "\t$sliceIdx := -1000\n";
            f.note5 += "\t\tend if\n";
        }
        f.note5 += "\t\tinc($counter)\n\tend while\n";
    }

    void Transposition()
    {
        // The sign picks the operator, so -12 is written as "$EVENT_NOTE - 12". Zero adds nothing.
        if (program.transpose > 0)
            Append(f.note5, "\n\tchange_note($EVENT_ID, $EVENT_NOTE + %d)\n\n", program.transpose);
        else if (program.transpose < 0)
            Append(f.note5, "\n\tchange_note($EVENT_ID, $EVENT_NOTE - %d)\n\n", -program.transpose);
    }

    static void Assemble(std::string& text,
                         std::initializer_list<std::pair<const char*, const std::string*>> parts)
    {
        // Skipping empty bodies leaves the whole slot 6 text empty when there are no release
        // groups. The pairs only point at the fragments, which have to stay alive during the call.
        text.clear();
        for (const auto& [head, body] : parts)
            if (!body->empty())
            {
                text += head;
                text += *body;
                text += "end on\n\n\n";
            }
    }

    const SystemScriptProgram& program;
    Fragments f;
    std::vector<int32_t> releaseGroups;
    std::vector<int32_t> monoGroups;
    std::vector<int32_t> sliceGroups;
    std::vector<KeyRange> keyRanges;
    int32_t roundRobinClasses = 0;
    int32_t randomCriteria = 0;
    int32_t randomIndex = 0;
    // Numbers the headings in the slot 7 note callback. Optional steps advance it only when they
    // run, so the start criteria are section 1, 2 or 3.
    int32_t section = 1;
};
} // namespace

SystemScriptTexts SystemScriptGenerator::Generate(const SystemScriptProgram& program)
{
    return Generation(program).Run();
}
