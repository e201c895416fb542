/*
 * Runs the command line tool from its arguments to an exit code. The arguments become an Options
 * record, whose faces and sources go into a ResourceCompiler that collects faults instead of
 * stopping at the first. Only a compile without faults goes on to write: the resource files come
 * first, then the manifest, then the dependency rule, so a failed write leaves the later files
 * untouched.
 */
#include "tools/rc/RcProgram.h"

#include "tools/rc/ResourceCompiler.h"

#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <vector>

namespace rc
{

namespace
{

// An empty outDir, manifest or depfile means that the option was not given.
struct Options
{
    std::string outDir;
    std::string manifest;
    std::string depfile;
    bool checkOnly = false;
    std::vector<std::pair<std::string, std::string>> faces;
    std::vector<std::string> sources;
};

// Writes the bytes unless the file holds them already (so that what reads
// it is not rebuilt for nothing).
bool WriteIfChanged(const std::filesystem::path& file, const std::string& bytes)
{
    std::ifstream in(file, std::ios::binary);
    if (in)
    {
        std::ostringstream old;
        old << in.rdbuf();
        if (old.str() == bytes)
            return true;
    }
    std::ofstream outFile(file, std::ios::binary | std::ios::trunc);
    outFile.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Buffered bytes may reach the file only on close, so the state is asked for after it; a
    // failed open shows there too.
    outFile.close();
    return outFile.good();
}

bool WriteWhole(const std::filesystem::path& file, const std::string& bytes)
{
    std::ofstream outFile(file, std::ios::binary | std::ios::trunc);
    outFile.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    outFile.close();
    return outFile.good();
}

// A name in a make-style dependency line.
std::string Escaped(const std::string& path)
{
    std::string out;
    for (char c : path)
    {
        if (c == ' ' || c == '#' || c == '\\')
            out += '\\';
        if (c == '$')
            out += '$';
        out += c;
    }
    return out;
}

// Goes through the arguments once, left to right. Help answers at once, before the checks at the
// end, so it needs no source. A repeated -o, --manifest or --depfile overrides the earlier one,
// while faces and sources add up.
bool ParseArgs(std::span<const std::string> args, Options& options, std::ostream& err, bool& help)
{
    for (size_t i = 0; i < args.size(); ++i)
    {
        const std::string& a = args[i];
        // Takes the following argument whatever it looks like and moves i past it, so the loop
        // does not read it again as an option or source.
        auto next = [&](std::string& into) {
            if (i + 1 >= args.size())
            {
                err << "quaverly-rc: " << a << " needs a value\n";
                return false;
            }
            into = args[++i];
            return true;
        };
        if (a == "-h" || a == "--help")
        {
            help = true;
            return true;
        }
        if (a == "-o" || a == "--out-dir")
        {
            if (!next(options.outDir))
                return false;
        }
        else if (a == "--manifest")
        {
            if (!next(options.manifest))
                return false;
        }
        else if (a == "--depfile")
        {
            if (!next(options.depfile))
                return false;
        }
        else if (a == "--face")
        {
            std::string face;
            if (!next(face))
                return false;
            // The cut is at the first '=', so the file name may hold more: "mono=a=b.ttf" names
            // mono for the file a=b.ttf.
            const size_t eq = face.find('=');
            if (eq == std::string::npos || eq == 0 || eq + 1 == face.size())
            {
                err << "quaverly-rc: --face takes NAME=FILE\n";
                return false;
            }
            options.faces.emplace_back(face.substr(0, eq), face.substr(eq + 1));
        }
        else if (a == "--check")
        {
            options.checkOnly = true;
        }
        else if (!a.empty() && a[0] == '-')
        {
            err << "quaverly-rc: unknown option " << a << "\n";
            return false;
        }
        else
        {
            options.sources.push_back(a);
        }
    }
    // These checks wait for the end of the loop because options and sources may come in any order.
    if (options.sources.empty())
    {
        err << "quaverly-rc: no source given\n";
        return false;
    }
    if (!options.checkOnly && options.outDir.empty())
    {
        err << "quaverly-rc: no output folder given (-o DIR), and not --check\n";
        return false;
    }
    return true;
}

} // namespace

std::string RcProgramUsage()
{
    return "quaverly-rc [options] SOURCE.qres...\n"
           "  -o, --out-dir DIR   write each resource into DIR (TYPE_ID.tga or TYPE_ID.bin)\n"
           "  --manifest FILE     list the resources as TYPE|ID|FILE lines (default DIR/resources.txt)\n"
           "  --depfile FILE      write the files the sources read, as a make rule for the manifest\n"
           "  --face NAME=FILE    a TrueType face for text and glyph strips (sans and mono are known)\n"
           "  --check             check the sources, write nothing\n"
           "  -h, --help          this text\n";
}

ExitCode RunRcProgram(std::span<const std::string> args, std::ostream& out, std::ostream& err)
{
    Options options;
    bool help = false;
    if (!ParseArgs(args, options, err, help))
    {
        err << RcProgramUsage();
        return ExitCode::USAGE;
    }
    if (help)
    {
        out << RcProgramUsage();
        return ExitCode::OK;
    }
    ResourceCompiler compiler;
    // Faces are looked up by name during Compile, so they must be set before it; a name given here
    // replaces a built-in one.
    for (const auto& [name, file] : options.faces)
        compiler.SetFace(name, file);
    for (const std::string& source : options.sources)
        compiler.AddSourceFile(source);
    // Blocks from faulty text may lack lines, and compiling them could add faults that only follow
    // from the first ones.
    if (!compiler.GetDiagnostics().HasErrors())
        compiler.Compile();
    if (compiler.GetDiagnostics().HasErrors())
    {
        for (const std::string& message : compiler.GetDiagnostics().Messages())
            err << message << "\n";
        return ExitCode::FAULTS;
    }
    if (options.checkOnly)
    {
        out << compiler.GetOutputs().size() << " resources checked\n";
        return ExitCode::OK;
    }

    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path dir = fs::absolute(options.outDir, ec);
    // An existing folder is no error: create_directories then answers false but leaves ec clear,
    // so ec is what gets tested.
    fs::create_directories(dir, ec);
    if (ec)
    {
        err << "quaverly-rc: cannot make the output folder '" << options.outDir << "': " << ec.message() << "\n";
        return ExitCode::BAD_OUTPUT;
    }
    std::string manifest;
    for (const Output& output : compiler.GetOutputs())
    {
        // PICTURE 88 becomes PICTURE_88.tga and FNT 1 becomes FNT_1.bin.
        const fs::path file =
            dir / (output.type + "_" + std::to_string(output.id) + (output.type == "PICTURE" ? ".tga" : ".bin"));
        // A failure here returns before the manifest is written, so its time stamp does not move.
        if (!WriteIfChanged(file, std::string(output.bytes.begin(), output.bytes.end())))
        {
            err << "quaverly-rc: cannot write '" << file.string() << "'\n";
            return ExitCode::BAD_OUTPUT;
        }
        manifest += output.type + "|" + std::to_string(output.id) + "|" + file.string() + "\n";
    }
    const fs::path manifestFile = options.manifest.empty() ? dir / "resources.txt" : fs::path(options.manifest);
    // The manifest is written every time: its time stamp tells the build
    // that this run is done.
    if (!WriteWhole(manifestFile, manifest))
    {
        err << "quaverly-rc: cannot write '" << manifestFile.string() << "'\n";
        return ExitCode::BAD_OUTPUT;
    }
    if (!options.depfile.empty())
    {
        // The target is the manifest's path as used above, and each dependency goes on its own
        // continued line. The set has to be read after Compile, which adds the files that the
        // sources name.
        std::string rule = Escaped(manifestFile.string()) + ":";
        for (const std::string& dependency : compiler.GetDependencies())
            rule += " \\\n  " + Escaped(fs::absolute(dependency, ec).string());
        if (!WriteWhole(options.depfile, rule + "\n"))
        {
            err << "quaverly-rc: cannot write '" << options.depfile << "'\n";
            return ExitCode::BAD_OUTPUT;
        }
    }
    out << compiler.GetOutputs().size() << " resources written to " << dir.string() << "\n";
    return ExitCode::OK;
}

} // namespace rc
