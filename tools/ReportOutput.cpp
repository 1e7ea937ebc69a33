// The report of a check as text for people and as JSON for programs.
#include "PmiCheck.h"

#include <string>

#include <nlohmann/json.hpp>

namespace zorv {
namespace check {

std::string problemMessage(const Report& report)
{
    std::string out;
    if (report.valid())
        return out;
    if (report.status == Status::Checked) {
        out = report.file + " is not valid against " + report.schema + " (" + std::to_string(report.errorCount) +
              (report.errorCount == 1 ? " error" : " errors") + "):\n";
        for (const std::string& e : report.errors)
            out += "  " + e + '\n';
        if (report.errorCount > report.errors.size())
            out += "  ... and " + std::to_string(report.errorCount - report.errors.size()) + " more\n";
    } else {
        for (const std::string& e : report.errors)
            out += e + '\n';
    }
    return out;
}

std::string textReport(const Report& report)
{
    std::string out;
    auto line = [&out](const std::string& label, const std::string& value) {
        out += label;
        out.append(label.size() < 28 ? 28 - label.size() : 1, ' ');
        out += value;
        out += '\n';
    };
    line("file", report.file);
    line("schema", report.schema);
    if (report.status != Status::Checked) {
        line("valid", report.status == Status::Unreadable ? "no (file not readable)" : "no (schema not usable)");
        return out;
    }
    line("valid", report.valid() ? std::string("yes")
                                 : "no (" + std::to_string(report.errorCount) +
                                       (report.errorCount == 1 ? " error)" : " errors)"));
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
    for (std::size_t k = 0; k < kFindingKinds; ++k)
        if (report.findingCounts[k] > 0)
            line(std::string("  ") + kindName(static_cast<FindingKind>(k)), std::to_string(report.findingCounts[k]));
    for (const Finding& f : report.findings)
        out += std::string(kindName(f.kind)) + ": " + f.path + ": " + f.message + '\n';
    if (report.findingTotal() > report.findings.size())
        out += "... " + std::to_string(report.findingTotal() - report.findings.size()) +
               " more findings not listed (see --max-findings)\n";
    return out;
}

std::string jsonReport(const Report& report)
{
    using nlohmann::json;
    json j;
    j["file"] = report.file;
    j["schema"] = report.schema;
    j["status"] = report.status == Status::Checked      ? "checked"
                  : report.status == Status::Unreadable ? "unreadable"
                                                        : "schema-unusable";
    j["valid"] = report.valid();
    j["exitStatus"] = exitStatus(report);
    j["errorCount"] = report.errorCount;
    j["errors"] = report.errors;

    json counts = json::object();
    for (std::size_t k = 0; k < kAnnotationKinds; ++k)
        counts[annotationName(k)] = report.annotations[k];
    counts["annotations"] = report.annotationTotal();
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
        byKind[kindName(static_cast<FindingKind>(k))] = report.findingCounts[k];
    j["findingCounts"] = byKind;
    json findings = json::array();
    for (const Finding& f : report.findings)
        findings.push_back({{"kind", kindName(f.kind)}, {"path", f.path}, {"message", f.message}});
    j["findings"] = findings;
    // File names need not be UTF-8; replace what is not rather than fail.
    return j.dump(2, ' ', false, json::error_handler_t::replace) + '\n';
}

} // namespace check
} // namespace zorv
