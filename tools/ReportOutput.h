// SPDX-License-Identifier: Apache-2.0
// The report of a check as text for people and as JSON for programs.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "Report.h"

namespace zorv {
namespace check {

// The report as lines of text (findings as "file:line:column: kind: path:
// message"), and as a JSON object (one element of the "files" array of
// JsonOutput).
std::string textReport(const Report& report);
std::string jsonReport(const Report& report);

// The whole JSON output of one run, written file by file so that no
// file's report is kept once it is written: the tool and its version, one
// report per file, then the run's exit status (the worst of the files' and
// of what failed beside them, such as a report that could not be written).
class JsonOutput {
public:
    JsonOutput(std::ostream& out, std::string version) : m_out(out), m_version(std::move(version)) {}
    void file(const Report& report);
    // Ends the document; `exitStatus` is at least the worst of the files'.
    void finish(int exitStatus);

private:
    void begin();
    std::ostream& m_out;
    std::string m_version;
    int m_worst = 0;
    bool m_begun = false;
};

// The message for standard error when the file could not be checked or is
// invalid; empty otherwise.
std::string problemMessage(const Report& report);

// A text for a terminal or a log: control characters (C0, DEL and C1) are
// written as \xHH or \u00HH, a backslash as "\\"; the rest is unchanged.
std::string printable(std::string_view text);

} // namespace check
} // namespace zorv
