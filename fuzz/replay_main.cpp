// SPDX-License-Identifier: Apache-2.0
// Runs inputs through the writer harness without libFuzzer: each file given,
// and each regular file of each directory given (not its subdirectories), in
// a process of its own, so that one violation (an abort) does not hide the
// others.
//
//   zorv-fuzz-replay PATH...
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include <ftw.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "WriterFuzz.h"
#include "ZorvSupport.h"

namespace {

bool isDirectory(const std::string& p)
{
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isRegular(const std::string& p)
{
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The inputs of a directory: its regular files, but not the notes beside them.
std::vector<std::string> inputsOf(const std::string& dir)
{
    std::vector<std::string> out;
    std::vector<std::string> names;
    try {
        names = zorv::support::listDirectory(dir);
    } catch (const std::system_error&) {
        return out;
    }
    for (const std::string& name : names) {
        if (name[0] == '.')
            continue;
        if (name.size() > 3 && name.compare(name.size() - 3, 3, ".md") == 0)
            continue;
        std::string path = dir + '/';
        path += name;
        if (isRegular(path))
            out.push_back(std::move(path));
    }
    return out;
}

int removeEntry(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }

// Runs one input in a child process; true when it met the property.
bool runsClean(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        std::perror("fork");
        return false;
    }
    if (pid == 0) {
        zorv::fuzz::initialize(zorv::fuzz::Options{});
        zorv::fuzz::runOne(bytes.data(), bytes.size());
        std::exit(0);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> inputs;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (isDirectory(arg)) {
            const std::vector<std::string> in = inputsOf(arg);
            inputs.insert(inputs.end(), in.begin(), in.end());
        } else if (isRegular(arg)) {
            inputs.push_back(arg);
        } else {
            std::fprintf(stderr, "zorv-fuzz-replay: no such file or directory: %s\n", arg.c_str());
            return 2;
        }
    }
    if (inputs.empty()) {
        std::fprintf(stderr, "zorv-fuzz-replay: no inputs\n");
        return 2;
    }
    // The children's scratch directories go into one of ours, removed at
    // the end even when a child aborted.
    char pattern[] = "/dev/shm/zorv-fuzz-replay.XXXXXX";
    char fallback[] = "/tmp/zorv-fuzz-replay.XXXXXX";
    const char* scratch = ::mkdtemp(pattern);
    if (scratch == nullptr)
        scratch = ::mkdtemp(fallback);
    if (scratch != nullptr)
        ::setenv("ZORV_FUZZ_SCRATCH", scratch, 1);

    int passed = 0, failed = 0;
    for (const std::string& path : inputs) {
        const bool ok = runsClean(path);
        std::printf("%s %s\n", ok ? "ok    " : "FAILED", path.c_str());
        (ok ? passed : failed) += 1;
    }
    if (scratch != nullptr)
        ::nftw(scratch, removeEntry, 8, FTW_DEPTH | FTW_PHYS);
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
