/*
 * Asks the user through a zenity child process and turns its exit code and output back into an
 * answer. Both Ask functions take the same path: check the switch and PATH, build an argument
 * vector, run it, then read the result. They set asked only once the program has run, so a caller
 * can fall back on something else while it is false. The message box arguments and the function
 * that reads the answer must agree on the button order and labels. The switch is the only state
 * kept between calls.
 */
#include "platform/user/PF_DesktopDialogs.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform
{

namespace
{
constexpr const char* ZENITY = "zenity";
std::atomic<bool> enabled{false};

// The labels serve twice, as the button text given to zenity and as the text
// ZenityMessageBoxAnswer compares with its output, so they must stay distinct.
const char* ButtonLabel(BoxButton button)
{
    switch (button)
    {
    case BoxButton::OK:
        return "OK";
    case BoxButton::CANCEL:
        return "Cancel";
    case BoxButton::YES:
        return "Yes";
    case BoxButton::NO:
        return "No";
    case BoxButton::ABORT:
        return "Abort";
    case BoxButton::RETRY:
        return "Retry";
    case BoxButton::IGNORE:
        return "Ignore";
    case BoxButton::NONE:
    default:
        return "";
    }
}

// "*.aif;*.aiff" as zenity's space-separated patterns.
std::string Patterns(const std::string& patterns)
{
    std::string out;
    size_t start = 0;
    // The bound is inclusive and end is clamped to the size, so the last piece needs no branch of
    // its own; start then passes the size and the loop ends. Empty pieces are dropped:
    // "*.wav;;*.wave;" gives "*.wav *.wave".
    while (start <= patterns.size())
    {
        size_t end = patterns.find(';', start);
        if (end == std::string::npos)
            end = patterns.size();
        std::string one = patterns.substr(start, end - start);
        if (!one.empty())
        {
            if (!out.empty())
                out += ' ';
            out += one;
        }
        start = end + 1;
    }
    return out;
}

// Whether the file name matches one of the filter's "*.ext" patterns
// (without regard to case); "*.*" and "*" match everything.
bool Matches(const std::string& name, const std::string& patterns)
{
    // Folds only A to Z, so the bytes of other UTF-8 characters stay as they are and accented
    // letters still compare with regard to case.
    auto lower = [](std::string s)
    {
        for (char& c : s)
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        return s;
    };
    const std::string file = lower(name);
    size_t start = 0;
    while (start <= patterns.size())
    {
        size_t end = patterns.find(';', start);
        if (end == std::string::npos)
            end = patterns.size();
        const std::string one = lower(patterns.substr(start, end - start));
        if (one == "*" || one == "*.*")
            return true;
        // The text after the star is compared with the end of the name, so "*.wav" accepts
        // "A.WAV". Further wildcards in that text are taken literally.
        if (one.size() > 1 && one[0] == '*')
        {
            const std::string tail = one.substr(1);
            if (file.size() >= tail.size() && file.compare(file.size() - tail.size(), tail.size(), tail) == 0)
                return true;
        }
        start = end + 1;
    }
    return false;
}
} // namespace

// Read when a dialog is about to start, so switching off does not close one already on the screen.
void SetDesktopDialogsEnabled(bool on)
{
    enabled.store(on, std::memory_order_release);
}

bool AreDesktopDialogsEnabled()
{
    return enabled.load(std::memory_order_acquire);
}

bool IsProgramOnPath(const std::string& name)
{
    const char* path = std::getenv("PATH");
    if (path == nullptr || name.empty() || name.find('/') != std::string::npos)
        return false;
    std::string all = path;
    size_t start = 0;
    while (start <= all.size())
    {
        size_t end = all.find(':', start);
        if (end == std::string::npos)
            end = all.size();
        // An empty entry stands for the current folder.
        const std::string file =
            (end > start ? all.substr(start, end - start) : std::string(".")) + "/" + name;
        struct stat info;
        // stat follows links, so a link to a program counts. The regular file test keeps out
        // folders, for which X_OK means search permission.
        if (::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(file.c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// Blocks without a time limit until the output is closed and the child has ended. A child ended by
// a signal still gives true, with exitCode left at -1.
bool RunProgram(const std::vector<std::string>& argv, std::string& output, int& exitCode)
{
    output.clear();
    exitCode = -1;
    if (argv.empty())
        return false;
    int pipeFds[2];
    // O_CLOEXEC keeps both ends out of programs that other threads start meanwhile; a stray write
    // end there would hold back the end of the output. The copy made on descriptor 1 does not
    // carry the flag.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    // The pointers lead into the strings of argv, which must stay unchanged until the spawn call
    // returns.
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t child = 0;
    const int started = posix_spawnp(&child, args[0], &actions, nullptr, args.data(), environ);
    // The parent's write end has to be closed before the read loop, or read would never report the
    // end of the output.
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (started != 0)
    {
        ::close(pipeFds[0]);
        return false;
    }
    char buffer[4096];
    // The pipe is emptied before waitpid: a child with more output than the pipe holds would block
    // on writing while the parent waited for its exit.
    for (;;)
    {
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n > 0)
            output.append(buffer, static_cast<size_t>(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    ::close(pipeFds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            return false;
    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return true;
}

std::vector<std::string> ZenityMessageBoxArguments(const MessageBoxRequest& request)
{
    std::vector<std::string> args;
    const auto& buttons = request.buttons;
    if (buttons.size() <= 1)
    {
        args.push_back(request.icon == BoxIcon::ERROR     ? "--error"
                       : request.icon == BoxIcon::WARNING ? "--warning"
                                                          : "--info");
    }
    else
    {
        // For Abort, Retry and Ignore this gives Abort as the OK label, Ignore as the cancel label
        // and Retry as an extra button.
        args.push_back("--question");
        args.push_back(std::string("--ok-label=") + ButtonLabel(buttons.front()));
        args.push_back(std::string("--cancel-label=") + ButtonLabel(buttons.back()));
        for (size_t i = 1; i + 1 < buttons.size(); ++i)
            args.push_back(std::string("--extra-button=") + ButtonLabel(buttons[i]));
        // Only a default on the last button adds an argument; with any other, zenity's own default
        // holds.
        if (request.defaultButton + 1 == buttons.size())
            args.push_back("--default-cancel");
    }
    // Option and value share one argument, so a caption or text that begins with dashes is not
    // read as another option.
    args.push_back("--title=" + request.caption);
    args.push_back("--text=" + request.text);
    // Without this, zenity would read characters such as & and < in the text as markup.
    args.push_back("--no-markup");
    return args;
}

// Exit code 0 is the first button. Code 1 covers the extra buttons, the last button and closing
// the box, so the printed label has to tell them apart. Any other code gives NONE.
BoxButton ZenityMessageBoxAnswer(const MessageBoxRequest& request, int exitCode, const std::string& output)
{
    const auto& buttons = request.buttons;
    if (buttons.empty())
        return BoxButton::NONE;
    if (exitCode == 0)
        return buttons.front();
    if (exitCode != 1)
        return BoxButton::NONE;
    std::string label = output;
    while (!label.empty() && (label.back() == '\n' || label.back() == '\r'))
        label.pop_back();
    for (size_t i = 1; i + 1 < buttons.size(); ++i)
        if (label == ButtonLabel(buttons[i]))
            return buttons[i];
    // Closed, or the last button: a box with one button has only that one.
    return buttons.back();
}

std::vector<std::string> ZenityFileDialogArguments(const FileDialogRequest& request)
{
    std::vector<std::string> args{"--file-selection"};
    if (request.mode == FileDialogMode::SAVE)
    {
        args.push_back("--save");
        if (request.overwritePrompt)
            args.push_back("--confirm-overwrite");
    }
    if (request.mode == FileDialogMode::FOLDER)
        args.push_back("--directory");
    const std::string& title =
        request.mode == FileDialogMode::FOLDER && request.title.empty() ? request.prompt : request.title;
    if (!title.empty())
        args.push_back("--title=" + title);
    // An absolute fileName wins over initialFolder. "/lib" and "a.wav" give "/lib/a.wav"; with no
    // name the result is "/lib/", whose final slash marks it as a folder to open in.
    std::string start;
    if (request.mode == FileDialogMode::FOLDER)
        start = request.selectedFolder;
    else if (!request.fileName.empty() && request.fileName.front() == '/')
        start = request.fileName;
    else if (!request.initialFolder.empty())
        start = request.initialFolder + (request.initialFolder.back() == '/' ? "" : "/") + request.fileName;
    if (!start.empty())
        args.push_back("--filename=" + start);
    if (request.mode != FileDialogMode::FOLDER)
    {
        // zenity offers the filters in order and starts on the first: the
        // preselected one goes first.
        const size_t count = request.filters.size();
        for (size_t n = 0; n < count; ++n)
        {
            // With three filters and filterIndex 1 the order is 1, 2, 0. The loop body runs only
            // when count is above zero, so the remainder is defined.
            const size_t i = (request.filterIndex + n) % count;
            const FileDialogFilter& f = request.filters[i];
            std::string patterns = Patterns(f.patterns);
            if (!patterns.empty())
                args.push_back("--file-filter=" + f.description + " | " + patterns);
        }
    }
    return args;
}

BoxButton AskDesktopMessageBox(const MessageBoxRequest& request, bool& asked)
{
    asked = false;
    if (!AreDesktopDialogsEnabled() || !IsProgramOnPath(ZENITY))
        return BoxButton::NONE;
    std::vector<std::string> argv{ZENITY};
    for (std::string& a : ZenityMessageBoxArguments(request))
        argv.push_back(std::move(a));
    std::string output;
    int exitCode = -1;
    if (!RunProgram(argv, output, exitCode))
        return BoxButton::NONE;
    // Set even if the box then yields NONE, so that the caller does not put the default button in
    // place of the user's answer.
    asked = true;
    return ZenityMessageBoxAnswer(request, exitCode, output);
}

FileDialogAnswer AskDesktopFileDialog(const FileDialogRequest& request, bool& asked)
{
    asked = false;
    if (!AreDesktopDialogsEnabled() || !IsProgramOnPath(ZENITY))
        return {};
    std::vector<std::string> argv{ZENITY};
    for (std::string& a : ZenityFileDialogArguments(request))
        argv.push_back(std::move(a));
    std::string output;
    int exitCode = -1;
    if (!RunProgram(argv, output, exitCode))
        return {};
    asked = true;
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r'))
        output.pop_back();
    // A cancelled dialog ends with a nonzero code, and the empty answer has confirmed set to
    // false.
    if (exitCode != 0 || output.empty())
        return {};
    FileDialogAnswer answer{true, output};
    // zenity does not tell which filter was showing. A name without an
    // extension keeps the preselected one (the one zenity starts on); a
    // name with one takes the preselected filter when it matches, else the
    // first that does.
    const std::string name = output.substr(output.find_last_of('/') + 1);
    const size_t dot = name.find_last_of('.');
    answer.filterIndex = request.filterIndex;
    const bool preselectedMatches = request.filterIndex < request.filters.size() &&
                                    Matches(name, request.filters[request.filterIndex].patterns);
    // A dot at the very end counts as no extension. With "*.wav" preselected at 0 and "*.aif" at
    // 1, "b.aif" gives 1, while "b.xyz" matches neither and keeps 0.
    if (dot != std::string::npos && dot + 1 < name.size() && !preselectedMatches)
    {
        for (size_t i = 0; i < request.filters.size(); ++i)
        {
            if (Matches(name, request.filters[i].patterns))
            {
                answer.filterIndex = i;
                break;
            }
        }
    }
    return answer;
}

} // namespace platform
