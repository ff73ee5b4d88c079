#include "cli/Arguments.h"

#include "cli/ExitStatus.h"
#include "cli/ShownNames.h"

#include <CLI/CLI.hpp>

#ifdef _WIN32
#include "cipher/WidePath_win.h"

#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include <cstdio>

namespace cli {

namespace {

bool NamesAFile(const std::string& arg)
{
#ifdef _WIN32
    const auto wide = cipher::WidePath(arg);
    return wide && GetFileAttributesW(wide->c_str()) != INVALID_FILE_ATTRIBUTES;
#else
    struct stat st {};
    return ::lstat(arg.c_str(), &st) == 0;
#endif
}

// Options are read anywhere on the line, so a file named "-y" or
// "--password-file=.k", brought in by a wildcard from a folder someone else
// filled, would be taken for an option the user never typed. Such a word
// is refused unless it follows "--", after which every word is a file.
const std::string* OptionNamingAFile(const std::vector<std::string>& args)
{
    for (std::size_t k = 1; k < args.size(); ++k) {
        const std::string& arg = args[k];
        if (arg == "--")
            return nullptr;
        if (arg.size() > 1 && arg[0] == '-' && NamesAFile(arg))
            return &arg;
    }
    return nullptr;
}

} // namespace

std::variant<Arguments, int> ParseArguments(const std::vector<std::string>& args)
{
    Arguments parsed;
    CLI::App app{"Rewrites files in place with a reversible byte transform: running the same command again "
                 "restores them.",
                 "morvane-cli"};
    app.set_version_flag("--version", "morvane-cli (Morvane) " MORVANE_VERSION);
    app.require_subcommand(1);
    // On Windows CLI11 would take "/name" for an option, and with it every
    // path written from the root of the drive.
    app.allow_windows_style_options(false);
    // Mistakes are told the GNU way: the program's name first. CLI11 quotes
    // back the words it could not place, which may be file names a wildcard
    // brought in, so its message is shown as a name is.
    app.failure_message([](const CLI::App*, const CLI::Error& e) {
        return "morvane-cli: " + Shown(e.what()) + "\nTry 'morvane-cli --help' for more information.\n";
    });
    // --yes reads the same before or after the command's name.
    app.fallthrough();
    app.add_flag("-y,--yes", parsed.yes, "Rewrite without asking \"Proceed?\" before each file");
    app.footer("A run that was killed part-way leaves a note on its file: the same command then offers to finish "
               "it, from the byte where the file's bytes say it stopped; any other command is refused until then.\n"
               // The exit statuses are told in one place, the manual.
               "Exit status: 0 when every file was rewritten; what the others mean is in the manual, "
#ifdef _WIN32
               "morvane-cli(1) (docs\\morvane-cli.1.in beside the program), under EXIT STATUS.\n"
#else
               "morvane-cli(1), under EXIT STATUS.\n"
#endif
               "After --, every word is a file name: morvane-cli invert -- *\nSee morvane-cli(1).");

    const auto inPlace = [&](const char* name, Command command, const char* what) {
        CLI::App* sub = app.add_subcommand(name, what);
        sub->add_option("FILE", parsed.files, "Files to rewrite, one after the other")->required();
        sub->callback([&parsed, command] { parsed.command = command; });
        return sub;
    };
    inPlace("invert", Command::Invert, "Complement every bit");
    inPlace("cycle", Command::Cycle, "Swap the two halves of every byte");
    CLI::App* rc4 = inPlace("rc4", Command::Rc4, "XOR with the RC4 keystream of a password of 8 to 256 bytes");
    rc4->add_option("--password-file", parsed.passwordFile,
                    "Read the password from the first line of PATH (- for standard input) instead of the terminal")
        ->type_name("PATH");

    CLI::App* xorCommand = app.add_subcommand("xor", "XOR with a key file at least as long as the file");
    std::string xorTarget;
    xorCommand->add_option("FILE", xorTarget, "File to rewrite")->required();
    xorCommand->add_option("KEYFILE", parsed.keyFile, "Key file; only read")->required();
    xorCommand->callback([&parsed, &xorTarget] {
        parsed.command = Command::Xor;
        parsed.files = {xorTarget};
    });

    CLI::App* status = app.add_subcommand("status", "Tell whether each file carries the note of an unfinished run, "
                                                    "what it says and whether the file's bytes bear it out");
    status->add_option("FILE", parsed.files, "Files to look at; only read")->required();
    status->callback([&parsed] { parsed.command = Command::Status; });
    CLI::App* forget = app.add_subcommand("forget", "Drop the note of an unfinished run; the file can then no "
                                                    "longer be finished");
    forget->add_option("FILE", parsed.files, "Files whose notes go")->required();
    forget->callback([&parsed] { parsed.command = Command::Forget; });

    if (const std::string* arg = OptionNamingAFile(args)) {
        const std::string text = "morvane-cli: " + ShellWord(*arg) +
                                 " is an option and also the name of a file here; put -- before the file names, "
                                 "as in: morvane-cli invert -- *\n";
        std::fputs(text.c_str(), stderr);
        return ExitNotStarted;
    }

    std::vector<const char*> argv;
    argv.reserve(args.size());
    for (const std::string& arg : args)
        argv.push_back(arg.c_str());
    try {
        app.parse(static_cast<int>(argv.size()), argv.data());
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e);
        return code == 0 ? ExitCompleted : ExitNotStarted;
    }
    return parsed;
}

} // namespace cli
