// SPDX-License-Identifier: Apache-2.0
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
//
// Hostile input is refused before it costs much: a document type
// declaration ends the check where it starts (the writer never writes one,
// so no entity is ever expanded), as do nesting deeper than kMaxDepth
// elements and a run of text longer than kMaxValueLength characters.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <xercesc/util/XercesDefs.hpp>

XERCES_CPP_NAMESPACE_BEGIN
class Attributes;
XERCES_CPP_NAMESPACE_END

namespace zorv {
namespace check {

// Nesting deeper than this is refused; the writer's files are four or five
// levels deep.
constexpr std::size_t kMaxDepth = 64;
// An attribute value longer than this (in characters) is refused. The input
// is cut off once 4 * kMaxValueLength bytes have passed without markup, so
// that no longer value is ever held in memory.
constexpr std::size_t kMaxValueLength = 10000000;
// Element paths in findings, and messages, are cut to this many bytes.
constexpr std::size_t kMaxPathLength = 512;
constexpr std::size_t kMaxMessageLength = 512;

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
    std::uint64_t line = 0;   // where the element's start tag ends
    std::uint64_t column = 0;
};

// A well-formedness or schema error, or why the file could not be checked.
// Line and column are 0 when the error has no position in the file.
struct Error {
    std::uint64_t line = 0;
    std::uint64_t column = 0;
    std::string message;
};

// The annotation elements, in the order of Report::annotations:
// "Dimension_Annotation", "Geomtol_Annotation", "DatumTarget",
// "Roughness_Annotation", "Text_Annotation", "Flagnote_Annotation".
constexpr std::size_t kAnnotationKinds = 6;
const char* annotationName(std::size_t kind); // kind < kAnnotationKinds

// Sees every element as it is read, for a caller that wants more than the
// counts (the picture of the views). Called only while the file is valid so
// far and not refused.
class ElementListener {
public:
    virtual ~ElementListener() = default;
    virtual void startElement(std::u16string_view name, const XERCES_CPP_NAMESPACE::Attributes& attributes) = 0;
    virtual void endElement() = 0;
};

struct Options {
    std::string schemaPath;        // the schema to validate against; required
    std::size_t maxFindings = 100; // findings kept for the report
    std::size_t maxErrors = 20;    // error messages kept for the report
    double unitTolerance = 1e-6;   // allowed deviation of a direction's length from 1
    // Called now and then while the file is read: bytes read so far, and the
    // file's size (0 when unknown, as for a pipe).
    std::function<void(std::uint64_t read, std::uint64_t total)> progress;
    ElementListener* listener = nullptr;
};

enum class Status {
    Checked,        // the file was read to its end, or to its first fatal error
    NotWellFormed,  // the file is not well-formed XML
    Empty,          // the file holds no byte at all
    Unreadable,     // the file could not be opened or read
    SchemaUnusable, // the schema could not be opened or is not a valid schema
};

struct Report {
    std::string file; // "-" for standard input
    std::string schema;
    Status status = Status::Checked;
    // Well-formedness and schema errors of the file, or why it could not be
    // checked.
    std::uint64_t errorCount = 0;
    std::vector<Error> errors; // the first Options::maxErrors of them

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

// Checks one file; "-" reads standard input. Never throws for a bad file or
// schema: those end in the report's status and errors.
Report checkFile(const std::string& file, const Options& options);

// 0: valid, no findings; 1: valid with findings; 2: invalid, not
// well-formed, empty, unreadable, or the schema is unusable.
int exitStatus(const Report& report);

// The report as lines of text, and as a JSON object (one element of the
// "files" array of jsonDocument).
std::string textReport(const Report& report);
std::string jsonReport(const Report& report);
// The whole JSON output of one run: the tool, its version, the worst exit
// status and one report per file.
std::string jsonDocument(const std::vector<Report>& reports, const std::string& version);

// The message for standard error when the file could not be checked or is
// invalid; empty otherwise.
std::string problemMessage(const Report& report);

// A text for a terminal or a log: control characters (C0, DEL and C1) are
// written as \xHH or \u00HH, a backslash as "\\"; the rest is unchanged.
std::string printable(std::string_view text);

// Where the installed schema is, relative to the executable's directory.
// The program looks nowhere else: a copied binary does not silently use the
// schema of the tree it was built in.
std::string schemaCandidate(const std::string& executableDir);
// The candidate when it exists, or an empty string.
std::string findSchema(const std::string& executableDir);

} // namespace check
} // namespace zorv
