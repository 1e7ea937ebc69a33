// SPDX-License-Identifier: Apache-2.0
// zorv-pmi-check: validates PMI XML files written by ZORVXercesUtils and
// reports what they hold and what looks wrong in them.
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <cerrno>

#include <fcntl.h>
#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include "Checker.h"
#include "HtmlReport.h"
#include "NativePath.h"
#include "ReportOutput.h"
#include "SchemaLocation.h"
#include "Usage.h"
#include "ViewRecorder.h"

namespace {

struct UsageError {
    std::string message;
};

// A count given on the command line: digits only, as a whole. std::from_chars
// takes no sign, no blank and no base prefix for an unsigned type, and says
// when the number does not fit, so that a huge count is refused rather than
// wrapped round to a small one.
std::size_t count(const std::string& option, const std::string& text)
{
    std::size_t value = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size())
        throw UsageError{option + " needs a whole number of 0 or more, not '" + zorv::check::printable(text) + "'"};
    return value;
}

// Shows how far the reading of a large file has come, on a terminal only,
// once it has taken more than a second.
class Progress {
public:
    explicit Progress(std::string file) : m_file(std::move(file)), m_start(std::chrono::steady_clock::now()) {}
    ~Progress()
    {
        if (m_shown)
            std::fprintf(stderr, "\r%*s\r", static_cast<int>(m_width), "");
    }

    void operator()(std::uint64_t read, std::uint64_t total)
    {
        const auto now = std::chrono::steady_clock::now();
        // Nothing for a file read within a second, so that small files
        // print no line at all; then five updates a second at most, which a
        // reader can follow and a slow terminal can keep up with.
        if (now - m_start < std::chrono::seconds(1) || now - m_last < std::chrono::milliseconds(200))
            return;
        m_last = now;
        // One line of a terminal: the file's name is cut by snprintf where
        // it would make the line longer than 255 bytes.
        char line[256];
        const double mb = 1e6;
        int n = total > 0 ? std::snprintf(line, sizeof line, "%s: %.0f of %.0f MB read (%.0f%%)", m_file.c_str(),
                                          static_cast<double>(read) / mb, static_cast<double>(total) / mb,
                                          100.0 * static_cast<double>(read) / static_cast<double>(total))
                          : std::snprintf(line, sizeof line, "%s: %.0f MB read", m_file.c_str(),
                                          static_cast<double>(read) / mb);
        if (n < 0)
            return;
        const std::size_t len = std::min(static_cast<std::size_t>(n), sizeof line - 1);
        std::fprintf(stderr, "\r%s%*s", line, static_cast<int>(m_width > len ? m_width - len : 0), "");
        std::fflush(stderr);
        m_width = std::max(m_width, len);
        m_shown = true;
    }

private:
    std::string m_file;
    std::chrono::steady_clock::time_point m_start;
    std::chrono::steady_clock::time_point m_last{};
    std::size_t m_width = 0;
    bool m_shown = false;
};

// The report's file name for a checked file: its name without directory
// and extension, numbered when it is taken, by a file of the same name or
// by the numbered name of another ("x", "x-2", then "x-2-2" for x-2.xml).
// Names that differ only in case are taken as the same, for file systems
// that do not tell them apart.
std::string reportStem(const std::string& file, std::set<std::string>& used)
{
    std::string stem = file == "-" ? std::string("stdin") : zorv::check::utf8Path(zorv::check::fsPath(file).stem());
    if (stem.empty() || stem == "." || stem == "..")
        stem = "report";
    auto key = [](std::string s) {
        for (char& c : s)
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        return s;
    };
    std::string candidate = stem;
    for (int n = 2; used.count(key(candidate)) != 0; ++n)
        candidate = stem + "-" + std::to_string(n);
    used.insert(key(candidate));
    return candidate;
}

// A standard descriptor that the program was started without is opened on
// /dev/null, so that no file the program opens takes its number (a schema
// read as standard input, a report written by std::cout). Returns whether
// standard input was closed.
bool guardStandardDescriptors()
{
    bool inputClosed = false;
    for (int fd = 0; fd <= 2; ++fd) {
#if defined(_WIN32)
        // No handle behind it (-1), or none the C runtime knows (-2).
        if (::_get_osfhandle(fd) >= 0)
            continue;
        inputClosed = inputClosed || fd == 0;
        const int opened = ::_open("NUL", fd == 0 ? _O_RDONLY : _O_WRONLY);
#else
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        inputClosed = inputClosed || fd == 0;
        const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
#endif
#if defined(_WIN32)
        if (opened >= 0 && opened != fd) {
            ::_dup2(opened, fd);
            ::_close(opened);
        }
#else
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
#endif
    }
    return inputClosed;
}

bool standardErrorIsATerminal()
{
#if defined(_WIN32)
    return ::_isatty(::_fileno(stderr)) != 0;
#else
    return ::isatty(STDERR_FILENO) == 1;
#endif
}


// What the command line asks for.
struct CommandLine {
    enum class Action { Check, Help, Version };
    Action action = Action::Check;
    std::vector<std::string> files;
    std::string schema;
    std::string reportDir;
    bool json = false;
    bool quiet = false;
    std::size_t maxFindings = zorv::check::Options().maxFindings;
    std::size_t maxErrors = zorv::check::Options().maxErrors;
};

// The arguments after the program's name, in UTF-8; throws UsageError.
CommandLine parse(const std::vector<std::string>& args)
{
    CommandLine c;
    bool onlyFiles = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        // "--option=value" and "--option value" alike.
        std::string inlineValue;
        bool hasInline = false;
        if (!onlyFiles && arg.rfind("--", 0) == 0 && arg.find('=') != std::string::npos) {
            inlineValue = arg.substr(arg.find('=') + 1);
            arg.resize(arg.find('='));
            hasInline = true;
        }
        auto value = [&](const std::string& option) {
            if (hasInline)
                return inlineValue;
            if (i + 1 >= args.size())
                throw UsageError{option + " needs a value"};
            return args[++i];
        };
        auto flag = [&](const std::string& option) {
            if (hasInline)
                throw UsageError{option + " takes no value"};
        };
        if (onlyFiles || arg == "-" || arg.empty() || arg[0] != '-') {
            c.files.push_back(args[i]);
        } else if (arg == "--") {
            flag(arg);
            onlyFiles = true;
        } else if (arg == "--help" || arg == "-h") {
            flag(arg);
            c.action = CommandLine::Action::Help;
            return c;
        } else if (arg == "--version" || arg == "-V") {
            flag(arg);
            c.action = CommandLine::Action::Version;
            return c;
        } else if (arg == "--json") {
            flag(arg);
            c.json = true;
        } else if (arg == "--quiet" || arg == "-q") {
            flag(arg);
            c.quiet = true;
        } else if (arg == "--schema") {
            c.schema = value(arg);
            if (c.schema.empty())
                throw UsageError{"--schema needs a path"};
        } else if (arg == "--report") {
            c.reportDir = value(arg);
            if (c.reportDir.empty())
                throw UsageError{"--report needs a directory"};
        } else if (arg == "--max-findings") {
            c.maxFindings = count(arg, value(arg));
        } else if (arg == "--max-errors") {
            c.maxErrors = count(arg, value(arg));
        } else {
            throw UsageError{"unknown option '" + zorv::check::printable(arg) + "'"};
        }
    }
    if (c.files.empty())
        throw UsageError{"no file to check (give - to read standard input)"};
    return c;
}

// Checks the files as the command line says; returns the exit status.
int check(CommandLine c, const std::string& version, const char* argv0, bool inputClosed)
{
    zorv::check::Options options;
    options.standardInputClosed = inputClosed;
    options.maxFindings = c.maxFindings;
    options.maxErrors = c.maxErrors;
    if (c.schema.empty()) {
        const std::string dir = zorv::check::executableDir(argv0);
        c.schema = zorv::check::findSchema(dir);
        if (c.schema.empty()) {
            std::cerr << "zorv-pmi-check: cannot find the schema ZORVPMI.xsd at "
                      << zorv::check::printable(zorv::check::schemaCandidate(dir)) << "\ngive it with --schema PATH\n";
            return 3;
        }
    }
    options.schemaPath = c.schema;
    // A report directory that cannot be made or written fails the run
    // (status 2 at least), but every file is still checked and reported.
    bool writeReports = !c.reportDir.empty();
    int worst = 0;
    if (writeReports) {
        std::error_code ec;
        std::filesystem::create_directories(zorv::check::fsPath(c.reportDir), ec);
        if (ec) {
            std::cerr << "zorv-pmi-check: cannot create " << zorv::check::printable(c.reportDir) << ": " << ec.message()
                      << '\n';
            writeReports = false;
            worst = 2;
        }
    }

    const bool showProgress = !c.json && !c.quiet && standardErrorIsATerminal();
    zorv::check::JsonOutput jsonOutput(std::cout, version);
    std::set<std::string> stems;
    bool printed = false;
    for (const std::string& file : c.files) {
        Progress progress(zorv::check::printable(file));
        options.progress = nullptr;
        if (showProgress)
            options.progress = [&progress](std::uint64_t read, std::uint64_t total) { progress(read, total); };
        zorv::check::ViewRecorder recorder;
        options.listener = writeReports ? &recorder : nullptr;

        zorv::check::Report report = zorv::check::checkFile(file, options);
        worst = std::max(worst, zorv::check::exitStatus(report));
        if (writeReports) {
            std::string written, error;
            if (zorv::check::writeViewReport(c.reportDir, reportStem(file, stems), report, recorder, written, error)) {
                if (!c.json && !c.quiet)
                    std::cerr << "zorv-pmi-check: wrote " << zorv::check::printable(written) << '\n';
            } else {
                std::cerr << "zorv-pmi-check: " << zorv::check::printable(error) << '\n';
                worst = std::max(worst, 2);
            }
        }
        if (c.quiet)
            continue;
        if (c.json) {
            jsonOutput.file(report);
            continue;
        }
        if (printed)
            std::cout << '\n';
        printed = true;
        std::cout << zorv::check::textReport(report);
        std::cout.flush();
        const std::string problem = zorv::check::problemMessage(report);
        if (!problem.empty())
            std::cerr << "zorv-pmi-check: " << problem;
    }
    if (c.json && !c.quiet)
        jsonOutput.finish(worst);
    std::cout.flush();
    return worst;
}

// The program on its arguments (UTF-8, without the program's name).
int run(const std::vector<std::string>& args, const char* argv0)
{
    const bool inputClosed = guardStandardDescriptors();
#if defined(_WIN32)
    // The same bytes as on Linux: lines end in LF, also in a pipe.
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
#endif
    const std::string version = ZORV_VERSION;
    CommandLine c;
    try {
        c = parse(args);
    } catch (const UsageError& e) {
        std::cerr << "zorv-pmi-check: " << e.message << "\nRun 'zorv-pmi-check --help' for the options.\n";
        return 2;
    }
    switch (c.action) {
    case CommandLine::Action::Help: std::cout << zorv::check::helpText(version); return 0;
    case CommandLine::Action::Version: std::cout << "zorv-pmi-check " << version << '\n'; return 0;
    case CommandLine::Action::Check: break;
    }
    try {
        return check(std::move(c), version, argv0, inputClosed);
    } catch (const std::exception& e) {
        std::cerr << "zorv-pmi-check: " << zorv::check::printable(e.what()) << '\n';
        return 3;
    }
}

} // namespace

#if defined(_WIN32)
// The arguments as Windows holds them, in UTF-16: the ANSI ones (main's)
// would lose every character outside the code page.
int wmain(int argc, wchar_t** argv)
{
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.push_back(zorv::support::utf8FromUtf16(zorv::support::utf16FromWide(argv[i])));
    return run(args, nullptr);
}
#else
int main(int argc, char** argv)
{
    return run(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0)),
               argc > 0 ? argv[0] : nullptr);
}
#endif
