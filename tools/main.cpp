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
#include <unistd.h>
#if defined(_WIN32)
#include <io.h>
#endif

#include "Checker.h"
#include "HtmlReport.h"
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
    std::string stem = file == "-" ? std::string("stdin") : std::filesystem::path(file).stem().string();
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
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
    return inputClosed;
}

} // namespace

int main(int argc, char** argv)
{
    const bool inputClosed = guardStandardDescriptors();
#if defined(_WIN32)
    // The same bytes as on Linux: lines end in LF, also in a pipe.
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
#endif
    const std::string version = ZORV_VERSION;
    std::vector<std::string> files;
    std::string schema;
    std::string reportDir;
    bool json = false;
    bool quiet = false;
    zorv::check::Options options;
    options.standardInputClosed = inputClosed;

    try {
        bool onlyFiles = false;
        for (int i = 1; i < argc; ++i) {
            std::string arg = argv[i];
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
                if (i + 1 >= argc)
                    throw UsageError{option + " needs a value"};
                return std::string(argv[++i]);
            };
            auto flag = [&](const std::string& option) {
                if (hasInline)
                    throw UsageError{option + " takes no value"};
            };
            if (onlyFiles || arg == "-" || arg.empty() || arg[0] != '-') {
                files.emplace_back(argv[i]);
            } else if (arg == "--") {
                flag(arg);
                onlyFiles = true;
            } else if (arg == "--help" || arg == "-h") {
                flag(arg);
                std::cout << zorv::check::helpText(version);
                return 0;
            } else if (arg == "--version" || arg == "-V") {
                flag(arg);
                std::cout << "zorv-pmi-check " << version << '\n';
                return 0;
            } else if (arg == "--json") {
                flag(arg);
                json = true;
            } else if (arg == "--quiet" || arg == "-q") {
                flag(arg);
                quiet = true;
            } else if (arg == "--schema") {
                schema = value(arg);
                if (schema.empty())
                    throw UsageError{"--schema needs a path"};
            } else if (arg == "--report") {
                reportDir = value(arg);
                if (reportDir.empty())
                    throw UsageError{"--report needs a directory"};
            } else if (arg == "--max-findings") {
                options.maxFindings = count(arg, value(arg));
            } else if (arg == "--max-errors") {
                options.maxErrors = count(arg, value(arg));
            } else {
                throw UsageError{"unknown option '" + zorv::check::printable(arg) + "'"};
            }
        }
        if (files.empty())
            throw UsageError{"no file to check (give - to read standard input)"};
    } catch (const UsageError& e) {
        std::cerr << "zorv-pmi-check: " << e.message << "\nRun 'zorv-pmi-check --help' for the options.\n";
        return 2;
    }

    try {
        if (schema.empty()) {
            const std::string dir = zorv::check::executableDir(argv[0]);
            schema = zorv::check::findSchema(dir);
            if (schema.empty()) {
                std::cerr << "zorv-pmi-check: cannot find the schema ZORVPMI.xsd at "
                          << zorv::check::printable(zorv::check::schemaCandidate(dir))
                          << "\ngive it with --schema PATH\n";
                return 3;
            }
        }
        options.schemaPath = schema;
        // A report directory that cannot be made or written fails the run
        // (status 2 at least), but every file is still checked and
        // reported.
        bool writeReports = !reportDir.empty();
        int worst = 0;
        if (writeReports) {
            std::error_code ec;
            std::filesystem::create_directories(reportDir, ec);
            if (ec) {
                std::cerr << "zorv-pmi-check: cannot create " << zorv::check::printable(reportDir) << ": "
                          << ec.message() << '\n';
                writeReports = false;
                worst = 2;
            }
        }

        const bool showProgress = !json && !quiet && ::isatty(STDERR_FILENO) == 1;
        zorv::check::JsonOutput jsonOutput(std::cout, version);
        std::set<std::string> stems;
        bool printed = false;
        for (const std::string& file : files) {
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
                if (zorv::check::writeViewReport(reportDir, reportStem(file, stems), report, recorder, written,
                                                 error)) {
                    if (!json && !quiet)
                        std::cerr << "zorv-pmi-check: wrote " << zorv::check::printable(written) << '\n';
                } else {
                    std::cerr << "zorv-pmi-check: " << zorv::check::printable(error) << '\n';
                    worst = std::max(worst, 2);
                }
            }
            if (quiet)
                continue;
            if (json) {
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
        if (json && !quiet)
            jsonOutput.finish(worst);
        std::cout.flush();
        return worst;
    } catch (const std::exception& e) {
        std::cerr << "zorv-pmi-check: " << zorv::check::printable(e.what()) << '\n';
        return 3;
    }
}
