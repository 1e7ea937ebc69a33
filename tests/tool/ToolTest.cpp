// SPDX-License-Identifier: Apache-2.0
#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// psapi.h needs the types of windows.h first.
#include <psapi.h>
#else
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "Checker.h"
#include "SchemaLocation.h"
#include "TestSupport.h"
#include "ToolCases.h"
#include "ToolTest.h"

namespace fs = std::filesystem;

namespace zorv {
namespace test {
namespace tool {

// Makes variants of the sample by editing its text, and runs the checking program on files while
// collecting its exit status and output. The text helpers build on nth(), which throws when the
// sample lacks the wanted text, so a stale edit stops the test instead of checking an unchanged
// file. The program runs either straight from the build or, on POSIX systems, as another user from
// a copy that is staged once per process. Both ways send the output to numbered files and read
// them back after the program has ended.
Options options()
{
    Options o;
    o.schemaPath = ZORV_PMI_SCHEMA_SOURCE;
    return o;
}

std::string cleanText() { return zorv::test::readFile(kClean); }

// Where the n-th (1-based) occurrence of `what` starts in `text`.
std::string::size_type nth(const std::string& text, const std::string& what, int n)
{
    // Here npos means that nothing has been found yet, so the first search starts at 0. Callers
    // must pass an n of at least 1, or the loop is skipped and npos is returned.
    std::string::size_type at = std::string::npos;
    for (int i = 0; i < n; ++i) {
        // Continuing one character after the last match also counts overlapping ones: "aa" occurs
        // in "aaa" at 0 and at 1.
        at = text.find(what, at == std::string::npos ? 0 : at + 1);
        if (at == std::string::npos)
            throw std::runtime_error("sample has no occurrence " + std::to_string(n) + " of: " + what);
    }
    return at;
}

// `text` with the n-th occurrence of `from` replaced by `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to, int n)
{
    // The text is taken by value, so the caller's copy stays as it was. An empty `to` deletes the
    // match, as the MissingAttribute row does.
    return text.replace(nth(text, from, n), from.size(), to);
}

// `text` without the n-th element that starts with `open` and ends with the
// first `close` after it.
std::string removed(const std::string& text, const std::string& open, const std::string& close, int n)
{
    const std::string::size_type at = nth(text, open, n);
    // The first closing tag after the start ends the element, so it must not contain another
    // element of the same name. For "a<b>x</b>c" the start is 1 and the end 5, and adding the
    // tag's 4 characters resumes at 9, giving "ac".
    const std::string::size_type end = text.find(close, at);
    return text.substr(0, at) + text.substr(end + close.size());
}

std::string writeSample(const std::string& name, const std::string& text)
{
    std::string path = zorv::test::tempPath(name + ".xml");
    zorv::test::writeFile(path, text);
    return path;
}

// Kind, path and message share one line per finding, so a test can match them together; no
// findings give an empty string.
std::string allFindings(const Report& r)
{
    std::string s;
    for (const auto& f : r.findings)
        s += std::string(zorv::check::kindName(f.kind)) + " " + f.path + ": " + f.message + "\n";
    return s;
}

// Uses the form "line:column: message", the one in which InvalidCase::error is written.
std::string allErrors(const Report& r)
{
    std::string s;
    for (const auto& e : r.errors)
        s += std::to_string(e.line) + ":" + std::to_string(e.column) + ": " + e.message + "\n";
    return s;
}

std::string faultFile() { return writeSample("program-fault", kFaults[0].mutate(cleanText())); }

// A peak never falls during the life of the process, so a test can only see growth beyond what
// earlier work already reached.
long maxRssKiB()
{
#if defined(_WIN32)
    PROCESS_MEMORY_COUNTERS counters{};
    ::K32GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters);
    // Windows counts in bytes; Linux already gives ru_maxrss in KiB.
    return static_cast<long>(counters.PeakWorkingSetSize / 1024);
#else
    struct rusage u;
    ::getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
#endif
}

ProgramRun run(const std::vector<std::string>& args)
{
    static int counter = 0;
    // The counter is raised here and only read for the next name, so the two files of a run share
    // a number and the order of these lines matters.
    const std::string out = zorv::test::tempPath("run" + std::to_string(++counter) + ".out");
    const std::string err = zorv::test::tempPath("run" + std::to_string(counter) + ".err");
    ProgramRun r;
    r.status = zorv::test::runProgram(ZORV_CHECK_EXE, args, "", out, err);
    r.out = zorv::test::readFile(out);
    r.err = zorv::test::readFile(err);
    return r;
}

#if !defined(_WIN32)
const StagedTool& stagedTool()
{
    // The lambda runs on the first call only, and later calls return the same object, which lives
    // until the process ends. Mode 0711 on the temporary directory lets other users pass through
    // it without listing it.
    static const StagedTool staged = [] {
        ::chmod(zorv::test::tempDir().c_str(), 0711);
        const fs::path root = zorv::test::tempPath("staged-tool");
        StagedTool t;
        t.exe = (root / "bin" / "zorv-pmi-check").string();
        t.libraries = (root / "lib").string();
        // Asking the checker's own lookup for the path puts the schema where the staged program
        // will search, so no run has to name it.
        t.schema = zorv::check::schemaCandidate((root / "bin").string());
        // copy_file does not create missing directories, so they must exist before the copies
        // below.
        for (const fs::path& dir : {root / "bin", root / "lib", fs::path(t.schema).parent_path()})
            fs::create_directories(dir);
        fs::copy_file(ZORV_CHECK_EXE, t.exe);
        fs::copy_file(ZORV_PMI_SCHEMA_SOURCE, t.schema);
        // The libraries under the names the program asks for (their
        // sonames, links in the build tree), as files.
        for (const fs::directory_entry& e : fs::directory_iterator(ZORV_LIBRARY_DIR)) {
            const std::string name = e.path().filename().string();
            if (name.rfind("libZORV", 0) == 0 && name.find(".so") != std::string::npos)
                fs::copy_file(e.path(), root / "lib" / name);
        }
        // The recursive iterator does not yield the root itself, which is why that gets its mode
        // separately afterwards.
        for (const fs::directory_entry& e : fs::recursive_directory_iterator(root))
            ::chmod(e.path().c_str(), e.is_directory() || e.path() == t.exe ? 0755 : 0644);
        ::chmod(root.c_str(), 0755);
        return t;
    }();
    return staged;
}

ProgramRun runAs(uid_t uid, const std::vector<std::string>& args)
{
    static int counter = 0;
    const std::string out = zorv::test::tempPath("as" + std::to_string(++counter) + ".out");
    const std::string err = zorv::test::tempPath("as" + std::to_string(counter) + ".err");
    // Staged before the fork, so the copying happens in the parent, with its rights, and later
    // runs can reuse it.
    const StagedTool& tool = stagedTool();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Opened before the user changes: the descriptors stay usable afterwards, even where the
        // new user could not create these files.
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        ::dup2(o, 1), ::dup2(e, 2);
        // The group must change first, since a process that has given up root may no longer change
        // it. Status 126 marks a failure here and 127 a failed exec; _exit keeps the child from
        // running the test program's exit handlers.
        if (uid != ::geteuid() && (::setgid(uid) != 0 || ::setuid(uid) != 0))
            ::_exit(126);
        ::setenv("LD_LIBRARY_PATH", tool.libraries.c_str(), 1);
        std::vector<char*> argv{const_cast<char*>(tool.exe.c_str())};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        // execv finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);
        ::execv(tool.exe.c_str(), argv.data());
        ::_exit(127);
    }
    int raw = 0;
    ::waitpid(pid, &raw, 0);
    ProgramRun r;
    // A program ended by a signal has no exit status and is reported as -1.
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = zorv::test::readFile(out);
    r.err = zorv::test::readFile(err);
    return r;
}

// A directory that every user may write to, as a shared one is.
std::string sharedDir(const std::string& name)
{
    ::chmod(zorv::test::tempDir().c_str(), 0711);
    std::string dir = zorv::test::tempPath(name);
    // The umask limits the mode of a new directory, 022 giving 0755 for example, so the full
    // rights are set explicitly afterwards.
    fs::create_directories(dir);
    ::chmod(dir.c_str(), 0777);
    return dir;
}

#endif

} // namespace tool
} // namespace test
} // namespace zorv
