/*
 * Turns a command line into one PNG and an exit code. RunSnapshotProgram reads and checks all
 * arguments before it loads anything, then takes one of three paths: a dialog, a switched-on
 * player, or a form held by FormSnapshot, which also serves the gallery. On the form path the
 * order is load, tick, write, because the tick draws the surface that is written. Messages about
 * failures go to one stream and the result line to the other.
 */
#include "tools/snapshot/SnapshotProgram.h"

#include "tools/snapshot/DialogSnapshot.h"
#include "tools/snapshot/Gallery.h"

#include "kelt/src/Controls/SubFormControl_Kelt.h"
#include "kelt/src/Init_Kelt/ControlTypes_Kelt.h"
#include "kelt/src/Menus/PopupMenu_Kelt.h"
#include "plugin/PluginModule.h"

#include "gp/src/Common/GP_Region.h"
#include "uia/src/UIA_AppEntry.h"
#include "uia/src/UIA_Events.h"
#include "uia/src/UIA_PixelSurface.h"

#include "VODivevoUI/Forms/PlayerEditor.h"
#include "tools/snapshot/PlayerSnapshot.h"

#include "platform/image/PF_Png.h"
#include "platform/kernel/PF_Module.h"

#include <charconv>
#include <cstdlib>
#include <ostream>

namespace snapshotprogram
{

namespace
{
// Takes plain decimal digits from 0 to 65535 and nothing else. "12x" fails because parsing stops
// before the end, "-1" and empty text because no digits start them, and 70000 at the range test.
// In that last case value has already been changed, so callers must not use it after false.
bool ParseId(const std::string& text, uint32_t& value)
{
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc{} && ptr == end && value <= 65535;
}

// The control types forms are made of, when the program has none yet.
void EnsureControlTypes()
{
    // Null from this trial creation means the types are not registered; the trial control itself
    // is dropped at the end of the function.
    std::unique_ptr<Control_Kelt> probe(
        Control_Kelt::CreateByTypeName(SubFormControl_Kelt::GetTypeNameStatic()));
    if (!probe)
        Kelt_RegisterControlTypes();
}
} // namespace

// The base is built before the members, so it can be given no more than the address of window
// here. The calls that work on window wait for the body.
FormSnapshot::FormSnapshot() : FormHost_Kelt(nullptr, &window, false)
{
    // Remembers whether the pool was acquired, so that the destructor releases it only in that
    // case.
    pool = GP_AcquireRegionNodePool();
    // With this set, a form handed to the window is deleted by the window, which is why form is a
    // plain pointer that this class never deletes.
    window.SetOwnsForms(true);
    window.SetHost(this);
    SetResources(&container);
}

// Users go before what they use: open menus close first, then the forms go, then the container
// that gives them pictures and fonts, and the region pool last.
FormSnapshot::~FormSnapshot()
{
    PopupMenu_Kelt::CloseAll();
    window.RemoveAll();
    container.Release();
    if (pool)
        GP_ReleaseRegionNodePool();
}

// The form is attached only after every step has succeeded, so a failed first load leaves GetForm
// null. Maps loaded before the failure stay in the container until the destructor releases it.
bool FormSnapshot::Load(uint32_t frmId, uint32_t pmId, uint32_t fmId, std::string& error, uint32_t extraPmId)
{
    // Resources are the program's own.
    GetPluginModule();
    UIA_SetModuleHandle(platform::CurrentModule());
    EnsureControlTypes();
    // With both ids 0 the container is left without maps and the form draws from colours alone.
    // One nonzero id is enough to run Init with the other as 0.
    if ((pmId != 0 || fmId != 0) && !container.Init(pmId, fmId))
    {
        error = "cannot load picture map " + std::to_string(pmId) + " and font map " + std::to_string(fmId);
        return false;
    }
    if (extraPmId != 0 && !container.AddResources(extraPmId, 0))
    {
        error = "cannot load picture map " + std::to_string(extraPmId);
        return false;
    }
    // The unique_ptr deletes the form if its record cannot be loaded. The form gets its container
    // before the record is read.
    auto loaded = std::make_unique<Form_Kelt>();
    loaded->SetResourceContainer(&container);
    if (!loaded->LoadFromResource(static_cast<int32_t>(frmId)))
    {
        error = "there is no FRM " + std::to_string(frmId);
        return false;
    }
    // From here the window owns the form, and this pointer only refers to it.
    form = loaded.release();
    window.AppendForm(form, true);
    return true;
}

void FormSnapshot::Tick()
{
    window.HandleEvent(UIA_Event::TIMER, nullptr);
}

bool FormSnapshot::WritePng(const std::string& path, std::string& error)
{
    // Writes the surface as the last tick left it; a form that was never ticked has not been drawn
    // by this class.
    UIA_PixelSurface& surface = window.GetSurface();
    return platform::WritePng(path, surface.GetWidth(), surface.GetHeight(), surface.GetPixels(),
                              surface.GetWidth(), false, &error);
}

std::string SnapshotProgramUsage()
{
    return "quaverly-snapshot --frm ID [--pm N --fm N] OUT.png\n"
           "quaverly-snapshot --gallery OUT.png\n"
           "quaverly-snapshot --dialog about|options OUT.png\n"
           "quaverly-snapshot --dialog progress|render [--at FRACTION] OUT.png\n"
           "quaverly-snapshot --player [--view play|mix] [--master quick|edit] [--ticks N] OUT.png\n"
           "  draws form record ID of the program's resources after one tick and writes it as a PNG\n"
           "  --pm N, --fm N   the picture map and font map its pictures and fonts come from\n"
           "  --gallery        draws every control of the GUI library in its states instead\n"
           "  --dialog NAME    draws the player's dialog of that name instead (about, options, progress,\n"
           "                   render)\n"
           "  --at FRACTION    the progress (0 to 1, default 0) the progress or render dialog shows\n"
           "  --player         draws the editor of a switched-on player (with the content's default\n"
           "                   multi when installed) after N ticks (default 1), in the play or mix view\n"
           "  --master PAGES   the master column's quick pages (the default) or its edit pages\n";
}

// The view and pages are set before the ticks so that the ticks draw them. A master of -1 (not
// given) and 0 both mean the quick pages, and only 1 means edit. With 0 ticks the surface is
// written without a tick from here.
ExitCode RunPlayerSnapshot(const std::string& output, int32_t view, int32_t master, int32_t ticks,
                           std::ostream& out, std::ostream& err)
{
    PlayerSnapshot snapshot;
    std::string error;
    if (!snapshot.SwitchOn(error))
    {
        err << "quaverly-snapshot: " << error << '\n';
        return ExitCode::LOAD_FAILED;
    }
    snapshot.ShowView(view);
    snapshot.ShowMasterPages(master == 1);
    snapshot.Tick(ticks);
    if (!snapshot.WritePng(output, error))
    {
        err << "quaverly-snapshot: cannot write '" << output << "': " << error << '\n';
        return ExitCode::BAD_OUTPUT;
    }
    // The editor cannot be null here, since SwitchOn succeeds only when it has found one.
    const UIA_PixelSurface& surface = snapshot.GetEditor()->GetSurface();
    out << "player " << (view == 1 ? "mix" : "play") << " view: " << surface.GetWidth() << " x "
        << surface.GetHeight() << " written to " << output << '\n';
    return ExitCode::OK;
}

// Expects the arguments without the program name. Options may come in any order, so rules that
// join several of them are checked only after the loop.
ExitCode RunSnapshotProgram(std::span<const std::string> args, std::ostream& out, std::ostream& err)
{
    // For the three ids 0 means "not given", so "--frm 0" counts as no form at all. The fraction,
    // view, master and tick values start at -1 instead, because 0 is a real choice for them.
    uint32_t frm = 0;
    uint32_t pm = 0;
    uint32_t fm = 0;
    bool gallery = false;
    std::string dialog;
    float at = -1.0f;
    bool playerView = false;
    int32_t view = -1;
    int32_t master = -1;
    int32_t ticks = -1;
    std::string output;
    for (size_t i = 0; i < args.size(); ++i)
    {
        const std::string& a = args[i];
        // Help ends the run where it stands: later arguments are not looked at, but a bad one
        // before it has already ended the run with a usage error.
        if (a == "-h" || a == "--help")
        {
            out << SnapshotProgramUsage();
            return ExitCode::OK;
        }
        if (a == "--gallery")
        {
            gallery = true;
        }
        else if (a == "--dialog")
        {
            if (i + 1 >= args.size() || !IsSnapshotDialog(args[i + 1]))
            {
                err << "quaverly-snapshot: --dialog needs a dialog name (about, options, progress, render)\n"
                    << SnapshotProgramUsage();
                return ExitCode::USAGE;
            }
            dialog = args[++i];
        }
        else if (a == "--at")
        {
            char* end = nullptr;
            // A missing value becomes an empty string, so the test below refuses both in one
            // place.
            const std::string value = i + 1 < args.size() ? args[i + 1] : std::string();
            const float fraction = std::strtof(value.c_str(), &end);
            // The empty test is needed because strtof reads empty text as 0 and stops at its end,
            // just as a good number does. "0.5x" fails as text is left over. The range is written
            // as a negation so that "nan", which strtof accepts, is refused too.
            if (value.empty() || end == nullptr || *end != '\0' || !(fraction >= 0.0f && fraction <= 1.0f))
            {
                err << "quaverly-snapshot: --at needs a fraction from 0 to 1\n" << SnapshotProgramUsage();
                return ExitCode::USAGE;
            }
            at = fraction;
            ++i;
        }
        else if (a == "--player")
        {
            playerView = true;
        }
        else if (a == "--view")
        {
            const std::string value = i + 1 < args.size() ? args[i + 1] : std::string();
            if (value != "play" && value != "mix")
            {
                err << "quaverly-snapshot: --view takes play or mix\n" << SnapshotProgramUsage();
                return ExitCode::USAGE;
            }
            view = value == "mix" ? 1 : 0;
            ++i;
        }
        else if (a == "--master")
        {
            const std::string value = i + 1 < args.size() ? args[i + 1] : std::string();
            if (value != "quick" && value != "edit")
            {
                err << "quaverly-snapshot: --master takes quick or edit\n" << SnapshotProgramUsage();
                return ExitCode::USAGE;
            }
            master = value == "edit" ? 1 : 0;
            ++i;
        }
        else if (a == "--ticks")
        {
            uint32_t count = 0;
            // ParseId alone would let counts up to 65535 through, so the lower limit is tested
            // after it. A count of 0 is allowed.
            if (i + 1 >= args.size() || !ParseId(args[i + 1], count) || count > 10000)
            {
                err << "quaverly-snapshot: --ticks needs a count (0 to 10000)\n" << SnapshotProgramUsage();
                return ExitCode::USAGE;
            }
            ticks = static_cast<int32_t>(count);
            ++i;
        }
        else if (a == "--frm" || a == "--pm" || a == "--fm")
        {
            // The reference lets one branch fill any of the three ids. An option given twice keeps
            // its last value.
            uint32_t& target = a == "--frm" ? frm : (a == "--pm" ? pm : fm);
            if (i + 1 >= args.size() || !ParseId(args[i + 1], target))
            {
                err << "quaverly-snapshot: " << a << " needs a resource id (0 to 65535)\n"
                    << SnapshotProgramUsage();
                return ExitCode::USAGE;
            }
            ++i;
        }
        else if (!a.empty() && a[0] == '-')
        {
            err << "quaverly-snapshot: unknown option '" << a << "'\n" << SnapshotProgramUsage();
            return ExitCode::USAGE;
        }
        else if (output.empty())
        {
            output = a;
        }
        else
        {
            err << "quaverly-snapshot: more than one output file\n" << SnapshotProgramUsage();
            return ExitCode::USAGE;
        }
    }
    // Tested after the loop, so --at may stand before or after --dialog.
    if (at >= 0.0f && !DialogTakesFraction(dialog))
    {
        err << "quaverly-snapshot: --at goes with --dialog progress or render\n" << SnapshotProgramUsage();
        return ExitCode::USAGE;
    }
    if (!dialog.empty())
    {
        // Options of the other modes are refused rather than ignored; a value of 0 or more shows
        // that --view, --master or --ticks was given.
        if (gallery || playerView || view >= 0 || master >= 0 || ticks >= 0 || frm != 0 || pm != 0 || fm != 0 ||
            output.empty())
        {
            err << "quaverly-snapshot: --dialog takes an output file and no form, maps or gallery\n"
                << SnapshotProgramUsage();
            return ExitCode::USAGE;
        }
        int32_t width = 0;
        int32_t height = 0;
        std::string error;
        if (!WriteDialogSnapshot(dialog, output, width, height, error, at < 0.0f ? 0.0f : at))
        {
            err << "quaverly-snapshot: " << error << '\n';
            return ExitCode::LOAD_FAILED;
        }
        out << "dialog " << dialog << ": " << width << " x " << height << " written to " << output << '\n';
        return ExitCode::OK;
    }
    // Any of the player's options leads here even without --player, so that a stray --view gets an
    // error instead of being dropped in silence.
    if (playerView || view >= 0 || master >= 0 || ticks >= 0)
    {
        if (!playerView || gallery || frm != 0 || pm != 0 || fm != 0 || output.empty())
        {
            err << "quaverly-snapshot: --player takes an output file, --view, --master and --ticks, and no "
                   "form or maps\n"
                << SnapshotProgramUsage();
            return ExitCode::USAGE;
        }
        // Options not given turn into play view and one tick here; master goes on as -1, which the
        // callee takes as quick.
        return RunPlayerSnapshot(output, view < 0 ? 0 : view, master, ticks < 0 ? 1 : ticks, out, err);
    }
    if (gallery && (frm != 0 || pm != 0 || fm != 0 || output.empty()))
    {
        err << "quaverly-snapshot: --gallery takes an output file and no form or maps\n"
            << SnapshotProgramUsage();
        return ExitCode::USAGE;
    }
    // The last test is true when exactly one map is given: "--pm 3" alone is refused, while both
    // or neither pass.
    if (!gallery && (frm == 0 || output.empty() || (pm == 0) != (fm == 0)))
    {
        err << "quaverly-snapshot: give --frm ID, an output file, and --pm with --fm or neither\n"
            << SnapshotProgramUsage();
        return ExitCode::USAGE;
    }
    FormSnapshot snapshot;
    std::string error;
    if (gallery ? !BuildGallery(snapshot, error) : !snapshot.Load(frm, pm, fm, error))
    {
        err << "quaverly-snapshot: " << error << '\n';
        return ExitCode::LOAD_FAILED;
    }
    // BuildGallery has already ticked the form, so only a plain form gets its single tick here.
    // The id is filled in for the result line below.
    if (gallery)
        frm = GALLERY_FRM;
    else
        snapshot.Tick();
    if (!snapshot.WritePng(output, error))
    {
        err << "quaverly-snapshot: cannot write '" << output << "': " << error << '\n';
        return ExitCode::BAD_OUTPUT;
    }
    GP_Size size;
    // The size reported is the form's own, not read from the surface as for the player.
    snapshot.GetForm()->GetSize(size);
    out << "FRM " << frm << ": " << size.width << " x " << size.height << " written to " << output << '\n';
    return ExitCode::OK;
}

} // namespace snapshotprogram
