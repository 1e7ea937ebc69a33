// SPDX-License-Identifier: Apache-2.0
// zorv::pmi: the typed API. Value types for every piece of PMI the format
// holds, a Document that keeps them in order, save() that writes one with
// the bytes of the classic ZORVMiXMLWriter's operations (without its DOM), a
// Writer that writes one item by item, and a reader that gives back the
// Document a file holds.
//
//   zorv::pmi::Document doc;
//   zorv::pmi::Dimension d;
//   d.name = "Bore";
//   d.mainType = ZORVPMIDimensionMainType_Diameter;
//   d.subType = ZORVPMIDimensionType_DiameterCylinder;
//   d.value = 0.052;                        // model units (metres here)
//   doc.items.push_back(std::move(d));
//   zorv::pmi::save(doc, "part.xml", 1000); // the file in millimetres
//   zorv::pmi::Document back = zorv::pmi::read("part.xml");  // millimetres
//
// Units: every field that the classic operation multiplies by the scale
// factor is a length in the caller's model units when saving, and holds the
// file's value (already multiplied) when read; save(read(f)) with scale
// factor 1 writes f again byte for byte. Each field says whether it is
// scaled. Angles are written as given: the writer does not interpret them
// (degrees is the usual convention; the checking tool assumes nothing).
//
// Order: the members of each type are written in the order the schema
// requires. That is not all the schema asks: a DisplayInformation with
// neither placement nor leaders, a roughness field whose index is outside
// -9..99, and a Node (of any name) are written as given and do not validate,
// nor do texts that XML cannot carry. Where the schema lets two kinds of child
// alternate (a dimension's display information and dimension lines, a
// tolerance's display information and datum targets, a capture's cameras and
// clipping planes), one vector holds both, in order.
//
// Texts are UTF-8. Saving refuses text that is not UTF-8 or holds U+0000 with
// std::invalid_argument; a text that XML 1.0 cannot carry (U+0001, U+FFFE)
// fails the save as ZORVMiXMLWriter::Save fails.
//
// Errors: everything thrown is a std::exception. Reading raises Error, with
// the line and column where the file could not be taken; saving raises what
// ZORVMiXMLWriter raises.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "Format.h"
#include "ZORVMiXMLWriter.h"

XERCES_CPP_NAMESPACE_BEGIN
class Attributes;
XERCES_CPP_NAMESPACE_END

namespace zorv {
namespace pmi {

// ---- Values -------------------------------------------------------------------

// A real number. Assigned and used as a double. A number read from a file
// keeps the file's text beside it when writing the number again would not
// give that text back (a hand-edited "25.4" or "+2.54e1" where the writer
// writes "25.400000"); save() writes that text again at scale factor 1, and
// the formatted, scaled value otherwise. A text that is no number at all
// ("abc", "", "1e999") is refused by the reader unless Limits::keepNonNumbers
// asks for it to be kept: then isNumber() is false, the value is NaN, and
// save() at scale factor 1 writes the text again (an empty one too).
class Real {
public:
    Real(double value = 0) noexcept : m_value(ordinary(value)) {} // NOLINT: implicit, a Real is used as a double
    operator double() const noexcept { return m_value; }          // NOLINT
    double value() const noexcept { return m_value; }
    // The file's text where it differs from the formatted value; empty otherwise.
    const std::string& text() const noexcept { return m_text; }
    // False for a file's text that is no number (kept by Limits::keepNonNumbers).
    bool isNumber() const noexcept { return bitsOf(m_value) != kNoNumber; }
    // A value with the text that a file holds for it.
    static Real withText(double value, std::string text)
    {
        Real r(value);
        r.m_text = std::move(text);
        return r;
    }
    // A file's text that is no number: NaN, and the text, even an empty one.
    static Real noNumber(std::string text)
    {
        Real r;
        std::memcpy(&r.m_value, &kNoNumber, sizeof r.m_value);
        r.m_text = std::move(text);
        return r;
    }

private:
    // A text that is no number is told by a NaN of its own, which no double
    // given to a Real ever is (it becomes the usual quiet NaN): a Real takes
    // no more room than its value and its text.
    static constexpr std::uint64_t kNoNumber = 0x7FF800000000A0B1ULL;
    static std::uint64_t bitsOf(double d) noexcept
    {
        std::uint64_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        return bits;
    }
    static double ordinary(double d) noexcept
    {
        return bitsOf(d) == kNoNumber ? std::numeric_limits<double>::quiet_NaN() : d;
    }

    double m_value;
    std::string m_text;
};

// A point or a vector: "X", "Y", "Z" of a coordinate element ("%15.8f").
struct Vector3 {
    Real x, y, z;
};

// An attribute of an element outside the vocabulary, or of the root.
struct Attribute {
    std::string name;
    std::string value;
};

// An element that is not one of the types below, or one whose content does
// not have the shape the library writes (a child out of order, an attribute
// the writer never sets, a value in a form it never writes): kept whole, in
// its place, and written back as it was. Node children are Nodes too.
struct Node {
    std::string name;
    std::vector<Attribute> attributes;
    std::vector<Node> children;
};

// ---- Presentation ---------------------------------------------------------------

// Where an annotation is shown: "Display_Point" (scaled), "Display_Plane_Normal"
// and "Primary_Direction" (unit vectors, never scaled). The display point is
// the point of the text that the exporter chose; the writer does not
// interpret it (the checking tool's pictures draw the text from there along
// the primary direction, in the plane of the normal).
struct Placement {
    Vector3 point;
    Vector3 planeNormal;
    Vector3 primaryDirection;
};

// One leader: "Leader_Head_Point" and "Leader_Tail_Point", both scaled. The
// writer does not interpret the two ends; by the convention of the checking
// tool and its report the head is on the feature (the arrow) and the tail at
// the text.
struct Leader {
    Vector3 head;
    Vector3 tail;
};

// "Display_Information": the placement, when there is one, then the leaders.
// WritePMIDisplayInfo and WritePMILeaderInfo. Without placement and leaders it
// is written empty (which the schema refuses).
struct DisplayInformation {
    std::optional<Placement> placement;
    std::vector<Leader> leaders;
};

// "Dimension_Line_Extremities": the two ends of a dimension line, scaled.
// WriteDimensionExtremetiesInfo.
struct DimensionLine {
    Vector3 start;
    Vector3 end;
};

// ---- Annotations ------------------------------------------------------------------

// "Datum target": WriteDatumTargetInfo. The orientation positions are points
// (scaled); the writer does not interpret them, whatever the type (for a
// point target the point, for a line or an area its two defining points by
// the usual convention).
struct DatumTarget {
    ZORVPMIDatumTargetType type = ZORVPMIDatumTargetType_Unknown;
    std::string note;                 // "NULL" in the file when empty
    std::string name;                 // "NULL" in the file when empty
    std::optional<Vector3> position1; // "Orientation_Position_1", scaled
    std::optional<Vector3> position2; // "Orientation_Position_2", scaled
    std::vector<DisplayInformation> displays;
};

// "Dimension_Annotation": WriteDimensionInfo. value, upperLimit and lowerLimit
// are lengths, scaled, except for the angular sub-types (4, 15, 21), whose
// values are angles written as given. The limits are the signed deviations
// from the nominal value (+0.1 and -0.05 for 25 +0.1/-0.05), as the writer
// writes them: it does not interpret them.
struct Dimension {
    std::string name;    // attribute "Name", left out when empty
    bool hidden = false; // attribute "Visibility"="FALSE" when true
    ZORVPMIDimensionMainType mainType = ZORVPMIDimensionMainType_Unknown;
    ZORVPMIDimensionType subType = ZORVPMIDimensionType_Unknown;
    Real value;            // e.g. 0.025 (m) gives "25.000000" at scale 1000
    Real upperLimit;       // e.g. 0.0001
    Real lowerLimit;       // e.g. -0.00005
    Real precision;        // never scaled; "%f" (2 gives "2.000000"): the number of decimals shown, by convention
    std::string upperText; // "Tol_AlphaNum_Uval", "NULL" when empty, e.g. "+0.1"
    std::string lowerText; // "Tol_AlphaNum_Lval", "NULL" when empty
    std::string note;      // "NULL" when empty
    int validity = 0;      // "%d"; a code of the exporter, not interpreted
    // "Display_Information" and "Dimension_Line_Extremities", in order.
    std::vector<std::variant<DisplayInformation, DimensionLine>> presentation;
};

// The composite part of a tolerance: WriteCompositeGeomtolInfo.
struct CompositeTolerance {
    ZORVPMIToleranceValueType valueType = ZORVPMIToleranceValueType_None;
    Real magnitude; // scaled
    Real rateUnit1; // scaled
    Real rateUnit2; // scaled
    ZORVPMIToleranceModifier modifier = ZORVPMIToleranceModifier_None;
};

// "Geomtol_Annotation": WriteGeomtolAttributeInfo, then its composite parts
// (directly after its thirteen children, as the schema requires), then its
// display information and datum targets in order.
struct GeometricTolerance {
    ZORVPMIToleranceType type = ZORVPMIToleranceType_Unknown;
    ZORVPMIToleranceValueType valueType = ZORVPMIToleranceValueType_None;
    Real magnitude;  // scaled, e.g. 0.00005 (m)
    Real refinement; // scaled
    Real rateUnit1;  // scaled
    Real rateUnit2;  // scaled
    ZORVPMIToleranceModifier modifier1 = ZORVPMIToleranceModifier_None;
    ZORVPMIToleranceModifier modifier2 = ZORVPMIToleranceModifier_None;
    Real projectedMagnitude; // scaled
    Real profileShift;       // never scaled
    bool allAround = false;  // "TRUE" / "FALSE"
    std::string note;        // "NULL" when empty
    bool semantic = false;   // "TRUE" / "FALSE"
    std::vector<CompositeTolerance> composites;
    std::vector<std::variant<DisplayInformation, DatumTarget>> attached;
};

// A roughness field: "Field_<index>" holding its text (empty stays empty).
// What each index holds is the exporter's convention; the writer does not
// interpret it.
struct RoughnessField {
    int index = 0;
    std::string text;
};

// The roughness footer: WriteRoughnessFooterInfo.
struct RoughnessFooter {
    ZORVPMIRoughnessApplicabilityType applicability = ZORVPMIRoughnessApplicabilityType_Unknown;
    ZORVPMIRoughnessObtentionType obtention = ZORVPMIRoughnessObtentionType_Unknown;
    Real scale; // scaled
};

// "Roughness_Annotation": its field count ("Fields"), fields, footers and
// display information, in that order (the schema's).
struct Roughness {
    std::optional<int> fieldCount;
    std::vector<RoughnessField> fields;
    std::vector<RoughnessFooter> footers;
    std::vector<DisplayInformation> displays;
};

// "Text_Annotation" (WriteTextInfo) and "Flagnote_Annotation"
// (WriteFlagNoteInfo): one text, written as given (empty stays empty).
struct Text {
    std::string text;
    std::vector<DisplayInformation> displays;
};
struct FlagNote {
    std::string text;
    std::vector<DisplayInformation> displays;
};

// ---- Views -----------------------------------------------------------------------

// The camera's four vectors, all scaled (the two directions too, as the
// classic writer scales them): "Origin" (the eye), "TargetPosition" (the point
// looked at), "ViewDirection", and "ViewDirectionNormal", the up vector of
// the view by the checking tool's convention. The writer interprets none of
// them.
struct CameraVectors {
    Vector3 origin;
    Vector3 target;
    Vector3 viewDirection;
    Vector3 viewDirectionNormal;
};

// "CameraProperties": WriteCameraInfo.
struct Camera {
    std::string name; // "NULL" when empty
    ZORVPMICameraType type = ZORVPMICameraType_Unknown;
    Real viewAngle; // never scaled, as given (degrees by convention), e.g. 30
    Real zoom = 1;  // never scaled
    std::optional<CameraVectors> vectors;
};

// "Clipping_Plane_Information": WriteClippingPlaneInfo.
struct ClippingPlane {
    Vector3 origin; // scaled
    Vector3 normal; // never scaled
};

// "Capture": WriteCaptureInfo, its hidden texts (WriteCaptureHiddenTextInfo;
// empty texts are not written), then its cameras and clipping planes in order.
struct Capture {
    std::string name;     // attribute "Name", left out when empty
    bool hidden = false;  // "Visibility"="FALSE" when true
    bool current = false; // "Current"="TRUE" when true
    std::vector<std::string> hiddenTexts;
    std::vector<std::variant<Camera, ClippingPlane>> views;
};

// ---- The document ------------------------------------------------------------------

// One child of the root "Document".
using Item = std::variant<Dimension, GeometricTolerance, DatumTarget, Roughness, Text, FlagNote, Capture, Node>;

struct Document {
    std::vector<Attribute> rootAttributes; // the writer's files have none
    std::vector<Item> items;
};

// ---- Writing -------------------------------------------------------------------------

// A new classic writer with the scale factor, holding the document's items
// under its root in order, written through the writer's own operations:
// for a caller who wants the DOM or the classic operations afterwards.
// Nothing of `document` is changed. Throws std::invalid_argument for a text
// that is not UTF-8 or holds U+0000, and whatever the operations throw.
ZORV_XERCESUTILS_API ZORVMiXMLWriter classicWriter(const Document& document, double scaleFactor = 1.0);

// Writes the document to the file at `utf8Path`: the bytes that
// classicWriter() and ZORVMiXMLWriter::Save write, written straight from the
// document without building a DOM, through Save's ways with Save's
// guarantees and errors (a text XML 1.0 cannot carry raises the
// DOMLSException that is here also a std::runtime_error; a Node nested past
// Save's depth limit its std::length_error). What classicWriter() would
// refuse (std::invalid_argument for a text that is not UTF-8, DOMException
// for a name that is not an XML name) is refused before the path is looked
// at. Memory: a fixed buffer beside the document.
ZORV_XERCESUTILS_API void save(const Document& document, const std::string& utf8Path, double scaleFactor = 1.0);

// Writes a document item by item, holding none of them: for a file too
// large to hold as a Document. The file is that of save() for a Document of
// the same root attributes and items, saved in the same ways:
//
//   zorv::pmi::Writer out("part.xml", 1000); // the file in millimetres
//   for (...) out.add(dimension);           // each item as it is made
//   out.commit();                           // now the file is there
//
// Nothing at the path changes until commit(): the items go into Save's
// temporary (unnamed where the system allows), and commit() replaces the
// file as Save does (the rename, or the write in place with its backup). A
// writer destroyed before commit() (an exception on the way, say) leaves
// the old file as it was and no temporary behind.
//
// Memory is fixed whatever the number of items (a few buffers of 256 KiB);
// the save runs on a thread of the writer's own, which the items reach in
// those buffers. One writer is used by one thread at a time.
//
// Errors: the constructor raises what Save raises for a path it cannot
// save to (the path looked at, the temporary made), in Save's words. add() refuses an item
// as save() refuses it (std::invalid_argument, DOMException, the depth's
// std::length_error) having written nothing of it; the writer stays usable.
// A character XML 1.0 cannot carry (DOMLSException) or a failure of the
// temporary (a full disk: XMLPlatformUtilsException) ends the writer: that
// call, and every later add() and commit(), raise it, and the old file is
// left as it was. Calling add() or commit() after commit() raises
// std::logic_error. On Windows, where Save whose rename the folder refuses
// writes the file in place from a second temporary, commit() raises
// std::logic_error there and leaves the old file as it was.
class ZORV_XERCESUTILS_API Writer {
public:
    explicit Writer(const std::string& utf8Path, double scaleFactor = 1.0,
                    const std::vector<Attribute>& rootAttributes = {});
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    void add(const Item& item);
    // Writes the end of the file and replaces the old one; raises what Save
    // raises then.
    void commit();

    class Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

// ---- Reading ---------------------------------------------------------------------------

// What the reader cannot take: a file that is not well-formed, not of this
// format (a root other than "Document", text content), or beyond the limits;
// or a file that cannot be read. line() and column() (1-based; 0 when the
// error has no place in the file) are where the fault is: the byte that is
// not UTF-8 or NUL, the byte past a run too long, the "<" of a document type
// declaration; for what is wrong with an element or its attributes, where
// the parser stood after its start tag. what() names the operation
// ("zorv::pmi::read", "readMemory", "stream", "streamMemory"), the input
// and the cause.
//
// MSVC warns (C4275) that an exported class derives from one the DLL does
// not export. The base is the standard library's, which the DLL and its
// users share (as every C++ interface that passes std::string requires):
// exported whole, the class keeps one type for a catch on every platform.
#if defined(_MSC_VER)
#pragma warning(push)
#pragma warning(disable : 4275)
#endif
class ZORV_XERCESUTILS_API Error : public std::runtime_error {
public:
    Error(const std::string& message, std::uint64_t line, std::uint64_t column);
    std::uint64_t line() const noexcept { return m_line; }
    std::uint64_t column() const noexcept { return m_column; }

private:
    std::uint64_t m_line;
    std::uint64_t m_column;
};
#if defined(_MSC_VER)
#pragma warning(pop)
#endif

// Bounds on hostile input: a file beyond one is refused with Error as soon as
// the parser meets it. A document type declaration is always refused (the
// writer never writes one, so no entity is ever expanded). The defaults are
// far beyond any file the writer makes; the checking tool passes stricter
// ones.
struct Limits {
    // Characters are code points, of values after their entity references
    // ("&quot;" is one). The input is cut off where more than 6 bytes a
    // character of the longest name or value pass without markup, before
    // the parser gathers them.
    std::size_t maxDepth = 64;             // nested elements, the root being 1
    std::size_t maxValueLength = 10000000; // characters of one attribute value
    std::size_t maxNameLength = 100000;    // characters of one element or attribute name
    // Attributes of one element: the writers' have at most five, and the
    // parser's check for repeated names costs the square of their number.
    std::size_t maxAttributes = 256;
    // An item (an annotation or a capture, itself included; the root's own
    // attributes count as one) is held whole until its end tag, so these
    // bound what reading one costs: its elements, its attributes, and the
    // characters of all its names and values. While one is read, each
    // element costs at most about 200 bytes, each attribute 150 and each
    // character 5, so that the defaults bound an item to about 160 MB. The
    // writers' items have a few dozen of each.
    std::size_t maxItemElements = 100000;
    std::size_t maxItemAttributes = 100000;
    std::size_t maxItemCharacters = 20000000;
    // The parser keeps every distinct element and attribute name of the file
    // until the end (some 170 bytes a name, and 2 a character), whatever
    // the items: these bound them, so that streaming a file of a million
    // items of names never seen before costs some 4 MB at the defaults, not
    // 300 MB. The format has a few hundred names.
    std::size_t maxDistinctNames = 10000;
    std::size_t maxNameCharacters = 1000000; // of the distinct names, all together
    // A number field whose text is no number (not a decimal number as C's
    // strtod reads it in the "C" locale, nor one of the writer's "inf",
    // "-inf", "nan", "-nan"), or a number beyond the range of a double, is
    // refused with Error at its element. When true, its text is kept
    // instead, as a Real whose isNumber() is false.
    bool keepNonNumbers = false;
};

// Reads the file at `utf8Path` ("-" is not special; a path holding U+0000 is
// refused, and so is a FIFO or device with nothing to read at once).
// Streaming: memory grows with the Document returned, not with the file. Values are as the file
// holds them (already scaled). Comments and white space between elements are
// skipped; text content, CDATA and processing instructions are refused.
ZORV_XERCESUTILS_API Document read(const std::string& utf8Path, const Limits& limits = Limits());
// The same from bytes in memory.
ZORV_XERCESUTILS_API Document readMemory(std::string_view xml, const Limits& limits = Limits());

// Where an element is in the file, for a Sink that asks for it.
struct Place {
    Element element; // Element::Unknown for a name outside the format
    // e.g. "/Document/Dimension_Annotation[3]/Display_Information[1]/Display_Point":
    // the names from the root, those of the elements that may repeat (see
    // ElementInfo::repeats) numbered from 1 among their same-named siblings.
    // A path stops growing once it is longer than kPathLimit bytes, and each
    // name in it is cut to kPathLimit characters. Valid during the call only.
    std::string_view path;
    std::uint64_t line; // where the parser stood after its start tag (1-based)
    std::uint64_t column;
    std::size_t depth; // the root is 1
};
constexpr std::size_t kPathLimit = 512;

// Reading without keeping the document: each child of the root is handed to
// item() as soon as its end tag has been read, with the line and column
// where the parser stood after its start tag (1-based); nothing of it is
// kept afterwards, so memory stays bounded by the largest item (Limits).
class ZORV_XERCESUTILS_API Sink {
public:
    virtual ~Sink();
    virtual void rootAttributes(std::vector<Attribute>&& attributes);
    virtual void item(Item&& item, std::uint64_t line, std::uint64_t column) = 0;
    // Whether element() is to be called; asked once, when reading starts.
    // Paths cost a little for every element: no sink pays for them unasked.
    virtual bool wantsPlaces() const;
    // Whether item() is to be called; asked once, when reading starts. A
    // sink that wants only the places (or only to learn that a file reads)
    // says false, and no item is built for it.
    virtual bool wantsItems() const;
    // Every element (the root and all those within items), in document
    // order, as its start tag is read: the elements of an item reach
    // element() before the item reaches item(), and those of a file cut off
    // in an item never reach item() at all.
    virtual void element(const Place& place);
};
ZORV_XERCESUTILS_API void stream(const std::string& utf8Path, Sink& sink, const Limits& limits = Limits());
ZORV_XERCESUTILS_API void streamMemory(std::string_view xml, Sink& sink, const Limits& limits = Limits());

// The reader's steps without its parse, for a caller that runs a SAX2 parse
// of its own (one that validates the file against the schema as it goes,
// say) and wants the items from the same reading: each start and end tag is
// handed on as the parse reports it, and the sink gets what stream() would
// give it. The first element is taken for the root, whatever its name. No
// Limits apply and nothing is refused: the caller's parse bounds the input,
// and a number field's text that is no number is kept (Real::isNumber()).
// What the sink throws comes out of the call that made it.
class ZORV_XERCESUTILS_API Assembler {
public:
    explicit Assembler(Sink& sink);
    ~Assembler();
    Assembler(const Assembler&) = delete;
    Assembler& operator=(const Assembler&) = delete;

    // `name` and the attributes' names as the parse reports them (local
    // names for a parse aware of namespaces); `line` and `column` where the
    // parser stood after the start tag.
    void startElement(const XMLCh* name, const XERCES_CPP_NAMESPACE::Attributes& attributes, std::uint64_t line,
                      std::uint64_t column);
    void endElement();

    class Impl;

private:
    // MSVC warns (C4251) that the member's type is not exported: it is
    // private, made and destroyed only inside the DLL (the constructor and
    // destructor are out of line), so callers never instantiate its code.
#if defined(_MSC_VER)
#pragma warning(push)
#pragma warning(disable : 4251)
#endif
    std::unique_ptr<Impl> m_impl;
#if defined(_MSC_VER)
#pragma warning(pop)
#endif
};

// One share of the XML platform for as long as it lives. The library's
// readers, writers and exceptions start and stop the platform under one lock
// of its own; a caller who runs Xerces beside them (a parse of its own for
// Assembler, say) holds one of these for as long as it does, rather than
// calling XMLPlatformUtils::Initialize and Terminate, which are not safe
// beside another thread's. Any thread; any number at once.
class ZORV_XERCESUTILS_API XmlPlatform {
public:
    XmlPlatform();
    ~XmlPlatform();
    XmlPlatform(const XmlPlatform&) = delete;
    XmlPlatform& operator=(const XmlPlatform&) = delete;
};

} // namespace pmi
} // namespace zorv
