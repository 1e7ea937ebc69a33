// SPDX-License-Identifier: Apache-2.0
// What a check of one file finds: its status, its errors, the counts of
// what it holds and the findings worth telling about a valid file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <ZORVXercesUtils/Format.h>

namespace zorv {
namespace check {

// What is worth telling about a valid file.
enum class FindingKind {
    NonUnitVector,            // a plane normal or direction not of length 1
    NonFiniteValue,           // an infinite or not-a-number value
    CaptureWithoutCamera,     // a "Capture" with no "CameraProperties"
    AnnotationWithoutDisplay, // an annotation with no "Display_Information"
    AngleScaledAsLength,      // an "Angle" dimension of a sub-type that the writer scales
    CameraUpNotPerpendicular, // "ViewDirectionNormal" not at right angles to "ViewDirection"
    CameraMissingVector,      // a camera without one of its four vectors, or with a zero direction
    ZeroLengthLeader,         // a leader whose head and tail are one point
    DuplicateName,            // a dimension or datum target named as an earlier one
};
constexpr std::size_t kFindingKinds = 9;
// "non-unit-vector", "non-finite-value", "capture-without-camera",
// "annotation-without-display", "angle-scaled-as-length",
// "camera-up-not-perpendicular", "camera-missing-vector",
// "zero-length-leader", "duplicate-name".
const char* kindName(FindingKind kind);

struct Finding {
    FindingKind kind;
    std::string path;       // e.g. /Document/Dimension_Annotation[3]/Display_Information[1]/Display_Plane_Normal
    std::string message;    // what is wrong, with the values
    std::uint64_t line = 0; // where the element's start tag ends
    std::uint64_t column = 0;
};

// A well-formedness or schema error, or why the file could not be checked.
// Line and column are 0 when the error has no position in the file.
struct Error {
    std::uint64_t line = 0;
    std::uint64_t column = 0;
    std::string message;
};

// The kinds of annotation are the format's (pmi::kAnnotations): what the
// tool keeps per kind is indexed by pmi::annotationIndex().
constexpr std::size_t kAnnotationKinds = pmi::kAnnotationKinds;
// The element's name of a kind, e.g. "Dimension_Annotation" for 0.
const char* annotationName(std::size_t kind);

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
    std::vector<Error> errors; // the first Options::maxErrors of them, and the refusal that ended the check

    std::array<std::uint64_t, kAnnotationKinds> annotations{}; // by pmi::annotationIndex()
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

// 0: valid, no findings; 1: valid with findings; 2: not valid against the
// schema, or refused past a bound; 3: not well-formed, empty or
// unreadable, or the schema is unusable. Worse is higher.
int exitStatus(const Report& report);

} // namespace check
} // namespace zorv
