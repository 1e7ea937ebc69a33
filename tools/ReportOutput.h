// SPDX-License-Identifier: Apache-2.0
// The report of a check as text for people and as JSON for programs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Report.h"

namespace zorv {
namespace check {

// The report as lines of text (findings as "file:line:column: kind: path:
// message"), and as a JSON object (one element of the
// "files" array of jsonDocument).
std::string textReport(const Report& report);
std::string jsonReport(const Report& report);
// The whole JSON output of one run: the tool, its version, the run's exit
// status (the worst of the files' and `atLeast`, for what failed beside
// them, such as a report that could not be written) and one report per
// file.
std::string jsonDocument(const std::vector<Report>& reports, const std::string& version, int atLeast = 0);

// The message for standard error when the file could not be checked or is
// invalid; empty otherwise.
std::string problemMessage(const Report& report);

// A text for a terminal or a log: control characters (C0, DEL and C1) are
// written as \xHH or \u00HH, a backslash as "\\"; the rest is unchanged.
std::string printable(std::string_view text);

} // namespace check
} // namespace zorv
