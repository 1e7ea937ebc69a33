// SPDX-License-Identifier: Apache-2.0
// What the tests of zorv-pmi-check share: the samples, the edits that make
// a variant of the clean one, the program run as a user runs it (and as
// another user, from a copy that user can reach), and the peak memory.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "Checker.h"

namespace zorv {
namespace test {
namespace tool {

// The checking unit's names that the tests of the tool use.
using zorv::check::checkFile;
using zorv::check::exitStatus;
using zorv::check::Options;
using zorv::check::Report;
using zorv::check::Status;

inline const std::string kSamples = ZORV_TOOL_SAMPLES;
inline const std::string kClean = kSamples + "/clean.xml";

// The checking unit's options, with the source tree's schema.
Options options();
std::string cleanText();

// Where the n-th (1-based) occurrence of `what` starts in `text`.
std::string::size_type nth(const std::string& text, const std::string& what, int n);
// `text` with the n-th occurrence of `from` replaced by `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to, int n = 1);
// `text` without the n-th element that starts with `open` and ends with the
// first `close` after it.
std::string removed(const std::string& text, const std::string& open, const std::string& close, int n = 1);
std::string writeSample(const std::string& name, const std::string& text);
std::string allFindings(const Report& r);
std::string allErrors(const Report& r);

// A file with the first of the one-fault variants (ToolCases.h).
std::string faultFile();

// The peak resident memory of this process so far.
long maxRssKiB();

struct ProgramRun {
    int status = -1;
    std::string out;
    std::string err;
};

// The program of this build on `args`.
ProgramRun run(const std::vector<std::string>& args);

#if !defined(_WIN32)
// What user 65534 runs and reads, staged where it can reach them: the build
// and source trees may lie in a folder that only their owner can enter (a
// clone in root's home, 0700). The program, the shared libraries of this
// build that it loads (LD_LIBRARY_PATH) and the schema where the program
// looks for it, all in the test's temporary directory.
struct StagedTool {
    std::string exe;
    std::string libraries;
    std::string schema;
};
const StagedTool& stagedTool();

// POSIX only (fork, setuid, symbolic links in a shared directory).
//
// Runs the program as `uid` (and its group) in a forked child, as another
// user of a shared directory would: the staged copy, which every user can
// reach.
ProgramRun runAs(uid_t uid, const std::vector<std::string>& args);

// A directory that every user may write to, as a shared one is.
std::string sharedDir(const std::string& name);
#endif

} // namespace tool
} // namespace test
} // namespace zorv
