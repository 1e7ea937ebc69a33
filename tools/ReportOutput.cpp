// SPDX-License-Identifier: Apache-2.0
#include "ReportOutput.h"

#include <algorithm>
#include <string>

#include <nlohmann/json.hpp>

namespace zorv {
namespace check {

namespace {

// The JSON key of a kind's count: its element's name in lower camel case,
// made plural ("Dimension_Annotation" gives "dimensionAnnotations",
// "DatumTarget" "datumTargets").
std::string countKey(std::size_t kind)
{
    std::string key;
    for (const char* c = annotationName(kind); *c != 0; ++c)
        if (*c != '_')
            key += key.empty() && *c >= 'A' && *c <= 'Z' ? static_cast<char>(*c - 'A' + 'a') : *c;
    return key + 's';
}
// Read by position, beside findingCounts: the strings must stand in the order of FindingKind. With
// one too few the array still compiles and its last entry is a null pointer.
constexpr const char* kFindingKeys[kFindingKinds] = {"nonUnitVector",        "nonFiniteValue",
                                                     "captureWithoutCamera", "annotationWithoutDisplay",
                                                     "angleScaledAsLength",  "cameraUpNotPerpendicular",
                                                     "cameraMissingVector",  "zeroLengthLeader",
                                                     "duplicateName"};

const char* statusName(Status status)
{
    switch (status) {
    case Status::Checked: return "checked";
    case Status::NotWellFormed: return "not-well-formed";
    case Status::Empty: return "empty";
    case Status::Unreadable: return "unreadable";
    case Status::SchemaUnusable: return "schema-unusable";
    }
    return "checked";
}

std::string count(std::uint64_t n, const char* one, const char* many)
{
    return std::to_string(n) + ' ' + (n == 1 ? one : many);
}

// "file:line:column: message", or the message alone when it has no place.
std::string located(const Report& report, const Error& e)
{
    if (e.line == 0)
        return printable(e.message);
    return printable(report.file) + ':' + std::to_string(e.line) + ':' + std::to_string(e.column) + ": " +
           printable(e.message);
}

} // namespace

std::string printable(std::string_view text)
{
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Unsigned, as a plain char may be signed: a byte from 0x80 up would then be negative and
        // pass for a control character below 0x20.
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) {
            // The digits are the high and the low half of the byte, so a line break (0x0A) becomes
            // \x0a and a file name that holds one cannot start a new line of the report.
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 0xF];
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            // A C1 control character in UTF-8.
            const auto d = static_cast<unsigned char>(text[++i]);
            out += "\\u00";
            out += hex[d >> 4];
            out += hex[d & 0xF];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string problemMessage(const Report& report)
{
    // Each branch that writes ends its text with a line break, so the caller can print the result
    // as it is.
    std::string out;
    switch (report.status) {
    case Status::Checked:
        if (report.valid())
            return out;
        out = printable(report.file) + " is not valid against " + printable(report.schema) + " (" +
              count(report.errorCount, "error", "errors") + "):\n";
        for (const Error& e : report.errors)
            out += "  " + located(report, e) + '\n';
        // errorCount counts on after errors is full: with 250 counted and 100 kept this says 150
        // more. The test also keeps the unsigned difference from wrapping.
        if (report.errorCount > report.errors.size())
            out += "  ... and " + std::to_string(report.errorCount - report.errors.size()) + " more\n";
        break;
    case Status::NotWellFormed:
        out = printable(report.file) +
              ": not well-formed: " + (report.errors.empty() ? std::string() : located(report, report.errors[0])) +
              '\n';
        break;
    case Status::Empty: out = printable(report.file) + ": empty file\n"; break;
    case Status::Unreadable:
    case Status::SchemaUnusable:
        for (const Error& e : report.errors)
            out += located(report, e) + '\n';
        break;
    }
    return out;
}

std::string textReport(const Report& report)
{
    std::string out;
    // Values are escaped here and labels are not, so a label must be fixed text. "file" is 4 long
    // and gets 24 blanks.
    auto line = [&out](const std::string& label, const std::string& value) {
        out += label;
        // The values start in one column, 28 characters in, which holds
        // every label but the longest finding kinds' (those get one blank),
        // so that a column of counts can be read down.
        out.append(label.size() < 28 ? 28 - label.size() : 1, ' ');
        out += printable(value);
        out += '\n';
    };
    line("file", report.file);
    line("schema", report.schema);
    switch (report.status) {
    case Status::Checked:
        line("valid", report.valid() ? std::string("yes") : "no (" + count(report.errorCount, "error)", "errors)"));
        break;
    // From here on each status returns at once: the counts below are written for a checked file
    // only, valid or not.
    case Status::NotWellFormed: line("valid", "no (not well-formed)"); return out;
    case Status::Empty: line("valid", "no (empty file)"); return out;
    case Status::Unreadable: line("valid", "no (file not readable)"); return out;
    case Status::SchemaUnusable: line("valid", "no (schema not usable)"); return out;
    }
    line("annotations", std::to_string(report.annotationTotal()));
    for (std::size_t k = 0; k < kAnnotationKinds; ++k)
        line(std::string("  ") + annotationName(k), std::to_string(report.annotations[k]));
    line("display information", std::to_string(report.displayInformations));
    line("leaders", std::to_string(report.leaders));
    line("dimension lines", std::to_string(report.dimensionLines));
    line("captures", std::to_string(report.captures));
    line("cameras", std::to_string(report.cameras));
    line("clipping planes", std::to_string(report.clippingPlanes));
    line("findings", std::to_string(report.findingTotal()));
    // Kinds without findings are left out, unlike the annotation kinds above, which are listed
    // even at 0.
    for (std::size_t k = 0; k < kFindingKinds; ++k)
        if (report.findingCounts[k] > 0)
            line(std::string("  ") + kindName(static_cast<FindingKind>(k)), std::to_string(report.findingCounts[k]));
    // As compilers and linters print them: "file:line:column: kind: path: message".
    for (const Finding& f : report.findings)
        out += located(report,
                       Error{f.line, f.column, std::string(kindName(f.kind)) + ": " + f.path + ": " + f.message}) +
               '\n';
    if (report.findingTotal() > report.findings.size())
        out += "... " + std::to_string(report.findingTotal() - report.findings.size()) +
               " more findings not listed (see --max-findings)\n";
    return out;
}

namespace {

nlohmann::json jsonObject(const Report& report)
{
    using nlohmann::json;
    json j;
    // Strings go in without printable(): the library escapes control characters itself when the
    // object is dumped. Its objects sort their keys by name, so the order of these lines does not
    // show in the output.
    j["file"] = report.file;
    j["schema"] = report.schema;
    j["status"] = statusName(report.status);
    j["valid"] = report.valid();
    j["exitStatus"] = exitStatus(report);
    j["errorCount"] = report.errorCount;
    // array() and not a plain json, which would be null: a report without errors must still give
    // [].
    json errors = json::array();
    for (const Error& e : report.errors)
        errors.push_back({{"line", e.line}, {"column", e.column}, {"message", e.message}});
    j["errors"] = errors;

    json counts = json::object();
    counts["annotations"] = report.annotationTotal();
    for (std::size_t k = 0; k < kAnnotationKinds; ++k)
        counts[countKey(k)] = report.annotations[k];
    counts["displayInformations"] = report.displayInformations;
    counts["leaders"] = report.leaders;
    counts["dimensionLines"] = report.dimensionLines;
    counts["captures"] = report.captures;
    counts["cameras"] = report.cameras;
    counts["clippingPlanes"] = report.clippingPlanes;
    j["counts"] = counts;

    j["findingCount"] = report.findingTotal();
    json byKind = json::object();
    for (std::size_t k = 0; k < kFindingKinds; ++k)
        byKind[kFindingKeys[k]] = report.findingCounts[k];
    j["findingCounts"] = byKind;
    json findings = json::array();
    for (const Finding& f : report.findings)
        findings.push_back({{"kind", kindName(f.kind)},
                            {"path", f.path},
                            {"line", f.line},
                            {"column", f.column},
                            {"message", f.message}});
    j["findings"] = findings;
    return j;
}

// File names need not be UTF-8; replace what is not rather than fail.
std::string dump(const nlohmann::json& j)
{
    return j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + '\n';
}

} // namespace

std::string jsonReport(const Report& report) { return dump(jsonObject(report)); }

void JsonOutput::begin()
{
    // file() and finish() both call this, so the head is written once, whichever comes first.
    if (m_begun)
        return;
    m_begun = true;
    // The version goes through the library to be quoted and escaped. The bracket is left open
    // without a line break, so that a run of no files can close it as [].
    m_out << "{\n  \"tool\": \"zorv-pmi-check\",\n  \"version\": "
          << nlohmann::json(m_version).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
          << ",\n  \"files\": [";
}

void JsonOutput::file(const Report& report)
{
    // Taken before begin(), which sets m_begun: read after it, this would be false for the first
    // file too and a comma would follow the opening bracket.
    const bool first = !m_begun;
    begin();
    m_worst = std::max(m_worst, exitStatus(report));
    // The object as dump() writes it, each line set in by the four blanks
    // of its place in the array.
    const std::string object = jsonObject(report).dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    m_out << (first ? "\n    " : ",\n    ");
    std::size_t start = 0;
    // Every '\n' here is one of the layout, as a line break inside a string is written as an
    // escape. Each piece goes out with its line break and the blanks of the next line; the last
    // line has none and is written after the loop.
    for (std::size_t nl = object.find('\n'); nl != std::string::npos; nl = object.find('\n', start)) {
        m_out.write(object.data() + start, static_cast<std::streamsize>(nl + 1 - start));
        m_out << "    ";
        start = nl + 1;
    }
    m_out.write(object.data() + start, static_cast<std::streamsize>(object.size() - start));
}

void JsonOutput::finish(int exitStatus)
{
    // Taken before begin() for the same reason as in file(). The parameter hides the function
    // exitStatus() here. Call this once, after the last file(): it closes both the array and the
    // object.
    const bool none = !m_begun;
    begin();
    m_out << (none ? "]" : "\n  ]") << ",\n  \"exitStatus\": " << std::max(m_worst, exitStatus) << "\n}\n";
}

} // namespace check
} // namespace zorv
