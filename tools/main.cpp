// SPDX-License-Identifier: Apache-2.0
// zorv-pmi-check: validates PMI XML files written by ZORVXercesUtils and
// reports what they hold and what looks wrong in them.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#if defined(_WIN32)
#  ifndef WIN32_LEAN_AND_MEAN
#    define WIN32_LEAN_AND_MEAN
#  endif
#  include <windows.h>
#  include <fcntl.h>
#  include <io.h>
#else
#  include <unistd.h>
#endif

#include "PmiCheck.h"
#include "Usage.h"
#include "ViewReport.h"

namespace {

// The directory of the running executable, for finding the installed schema.
#if defined(_WIN32)
// On Windows the module's own file name, in the ANSI code page as the
// tool's other paths (fopen) take it.
std::string executableDir(const char* argv0)
{
    std::wstring buffer(MAX_PATH, L'\0');
    DWORD n = 0;
    while ((n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()))) == buffer.size() &&
           buffer.size() < 32768)
        buffer.resize(buffer.size() * 2);
    std::string path(argv0 ? argv0 : "");
    if (n > 0 && n < buffer.size()) {
        const int size = ::WideCharToMultiByte(CP_ACP, 0, buffer.data(), static_cast<int>(n), nullptr, 0, nullptr, nullptr);
        path.assign(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
        if (size > 0)
            ::WideCharToMultiByte(CP_ACP, 0, buffer.data(), static_cast<int>(n), path.data(), size, nullptr, nullptr);
    }
    const std::string::size_type slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}
#else
std::string executableDir(const char* argv0)
{
    char buffer[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    std::string path = n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string(argv0 ? argv0 : "");
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}
#endif

bool isTerminal()
{
#if defined(_WIN32)
    return ::_isatty(::_fileno(stderr)) != 0;
#else
    return ::isatty(STDERR_FILENO) == 1;
#endif
}

struct UsageError {
    std::string message;
};

// A count given on the command line: digits only, no sign, no overflow.
std::size_t count(const std::string& option, const std::string& text)
{
    std::size_t value = 0;
    bool ok = !text.empty() && text.size() <= 18;
    for (char c : text) {
        if (c < '0' || c > '9') {
            ok = false;
            break;
        }
        value = value * 10 + static_cast<std::size_t>(c - '0');
    }
    if (!ok)
        throw UsageError{option + " needs a whole number of 0 or more, not '" + zorv::check::printable(text) + "'"};
    return value;
}

// Shows how far the reading of a large file has come, on a terminal only,
// once it has taken more than a second.
class Progress {
public:
    explicit Progress(const std::string& file) : m_file(file), m_start(std::chrono::steady_clock::now()) {}
    ~Progress()
    {
        if (m_shown)
            std::fprintf(stderr, "\r%*s\r", static_cast<int>(m_width), "");
    }

    void operator()(std::uint64_t read, std::uint64_t total)
    {
        const auto now = std::chrono::steady_clock::now();
        if (now - m_start < std::chrono::seconds(1) || now - m_last < std::chrono::milliseconds(200))
            return;
        m_last = now;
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
// and extension, numbered when two files share it.
std::string reportStem(const std::string& file, std::map<std::string, int>& used)
{
    std::string stem = file == "-" ? std::string("stdin") : std::filesystem::path(file).stem().string();
    if (stem.empty() || stem == "." || stem == "..")
        stem = "report";
    const int n = ++used[stem];
    return n == 1 ? stem : stem + "-" + std::to_string(n);
}

} // namespace

int main(int argc, char** argv)
{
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
    zorv::check::Options options;

    try {
        bool onlyFiles = false;
        for (int i = 1; i < argc; ++i) {
            const std::string arg = argv[i];
            auto value = [&](const std::string& option) {
                if (i + 1 >= argc)
                    throw UsageError{option + " needs a value"};
                return std::string(argv[++i]);
            };
            if (onlyFiles || arg == "-" || arg.empty() || arg[0] != '-') {
                files.push_back(arg);
            } else if (arg == "--") {
                onlyFiles = true;
            } else if (arg == "--help" || arg == "-h") {
                std::cout << zorv::check::helpText(version);
                return 0;
            } else if (arg == "--version") {
                std::cout << "zorv-pmi-check " << version << '\n';
                return 0;
            } else if (arg == "--json") {
                json = true;
            } else if (arg == "--schema") {
                schema = value(arg);
            } else if (arg == "--report") {
                reportDir = value(arg);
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
            const std::string dir = executableDir(argv[0]);
            schema = zorv::check::findSchema(dir);
            if (schema.empty()) {
                std::cerr << "zorv-pmi-check: cannot find the schema ZORVPMI.xsd at "
                          << zorv::check::printable(zorv::check::schemaCandidate(dir)) << "\ngive it with --schema PATH\n";
                return 2;
            }
        }
        options.schemaPath = schema;
        if (!reportDir.empty()) {
            std::error_code ec;
            std::filesystem::create_directories(reportDir, ec);
            if (ec) {
                std::cerr << "zorv-pmi-check: cannot create " << zorv::check::printable(reportDir) << ": "
                          << ec.message() << '\n';
                return 2;
            }
        }

        const bool showProgress = !json && isTerminal();
        std::vector<zorv::check::Report> reports;
        std::map<std::string, int> stems;
        int worst = 0;
        for (std::size_t i = 0; i < files.size(); ++i) {
            Progress progress(zorv::check::printable(files[i]));
            options.progress = nullptr;
            if (showProgress)
                options.progress = [&progress](std::uint64_t read, std::uint64_t total) { progress(read, total); };
            zorv::check::ViewRecorder recorder;
            options.listener = reportDir.empty() ? nullptr : &recorder;

            zorv::check::Report report = zorv::check::checkFile(files[i], options);
            worst = std::max(worst, zorv::check::exitStatus(report));
            if (!reportDir.empty()) {
                const std::string written =
                    zorv::check::writeViewReport(reportDir, reportStem(files[i], stems), report, recorder);
                if (!json)
                    std::cerr << "zorv-pmi-check: wrote " << zorv::check::printable(written) << '\n';
            }
            if (json) {
                reports.push_back(std::move(report));
                continue;
            }
            if (i > 0)
                std::cout << '\n';
            std::cout << zorv::check::textReport(report);
            std::cout.flush();
            const std::string problem = zorv::check::problemMessage(report);
            if (!problem.empty())
                std::cerr << "zorv-pmi-check: " << problem;
        }
        if (json)
            std::cout << zorv::check::jsonDocument(reports, version);
        std::cout.flush();
        return worst;
    } catch (const std::exception& e) {
        std::cerr << "zorv-pmi-check: " << zorv::check::printable(e.what()) << '\n';
        return 2;
    }
}
