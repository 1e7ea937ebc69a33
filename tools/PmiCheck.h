// The checking logic of zorv-pmi-check: validates a saved PMI file against
// the file schema with a streaming SAX2 reader and gathers counts and
// findings on the way.
//
// The checker keeps counters, the path of the element being read, and at
// most Options::maxFindings findings and Options::maxErrors error messages
// (all of them are counted): nothing per element that has been read. What
// grows with the file is Xerces' own: its validator keeps one pointer per
// child of each open element until that element's end tag, for the
// content-model check, which is about 14 bytes per annotation under the
// root (some 14 MB for a million annotations, whatever their size).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zorv {
namespace check {

// What is worth telling about a valid file.
enum class FindingKind {
    NonUnitVector,            // a plane normal or direction not of length 1
    NonFiniteValue,           // an infinite or not-a-number value
    CaptureWithoutCamera,     // a "Capture" with no "CameraProperties"
    AnnotationWithoutDisplay, // an annotation with no "Display_Information"
};
constexpr std::size_t kFindingKinds = 4;
// "non-unit-vector", "non-finite-value", "capture-without-camera",
// "annotation-without-display".
const char* kindName(FindingKind kind);

struct Finding {
    FindingKind kind;
    std::string path;    // e.g. /Document/Dimension_Annotation[3]/Display_Information[1]/Display_Plane_Normal
    std::string message; // what is wrong, with the values
};

// The annotation elements, in the order of Report::annotations:
// "Dimension_Annotation", "Geomtol_Annotation", "DatumTarget",
// "Roughness_Annotation", "Text_Annotation", "Flagnote_Annotation".
constexpr std::size_t kAnnotationKinds = 6;
const char* annotationName(std::size_t kind); // kind < kAnnotationKinds

struct Options {
    std::string schemaPath;        // the schema to validate against; required
    std::size_t maxFindings = 100; // findings kept for the report
    std::size_t maxErrors = 20;    // error messages kept for the report
    double unitTolerance = 1e-6;   // allowed deviation of a direction's length from 1
};

enum class Status {
    Checked,        // the file was read to its end or to its first fatal error
    Unreadable,     // the file could not be opened or read
    SchemaUnusable, // the schema could not be opened or is not a valid schema
};

struct Report {
    std::string file;
    std::string schema;
    Status status = Status::Checked;
    // Well-formedness and schema errors of the file, or why it could not be
    // checked: "file:line:column: message" or a plain sentence.
    std::uint64_t errorCount = 0;
    std::vector<std::string> errors; // the first Options::maxErrors of them

    std::array<std::uint64_t, kAnnotationKinds> annotations{};
    std::uint64_t displayInformations = 0;
    std::uint64_t leaders = 0; // head and tail point pairs
    std::uint64_t dimensionLines = 0;
    std::uint64_t captures = 0;
    std::uint64_t cameras = 0;
    std::uint64_t clippingPlanes = 0;

    std::array<std::uint64_t, kFindingKinds> findingCounts{};
    std::vector<Finding> findings; // the first Options::maxFindings of them

    bool valid() const { return status == Status::Checked && errorCount == 0; }
    std::uint64_t annotationTotal() const;
    std::uint64_t findingTotal() const;
};

// Checks one file. Never throws for a bad file or schema: those end in the
// report's status and errors.
Report checkFile(const std::string& file, const Options& options);

// 0: valid, no findings; 1: valid with findings; 2: invalid, unreadable, or
// the schema is unusable.
int exitStatus(const Report& report);

// The report as lines of text, and as a JSON object.
std::string textReport(const Report& report);
std::string jsonReport(const Report& report);

// The message for standard error when the file could not be checked or is
// invalid; empty otherwise.
std::string problemMessage(const Report& report);

// Where to look for the schema when none is given, in order: the installed
// schema relative to the executable's directory, then the schema in the
// source tree that the program was built from.
std::vector<std::string> schemaCandidates(const std::string& executableDir);
// The first candidate that exists, or an empty string.
std::string findSchema(const std::string& executableDir);

} // namespace check
} // namespace zorv
