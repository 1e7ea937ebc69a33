// SPDX-License-Identifier: Apache-2.0
// The SAX2 handler that counts, finds and refuses, and the steps of a
// check: load the schema, parse token by token, judge how the reading ended.
#include "Checker.h"

#include "CheckInput.h"
#include "Utf16.h"
#include "Vocabulary.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/XMLPScanToken.hpp>
#include <xercesc/sax/ErrorHandler.hpp>
#include <xercesc/sax/Locator.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/sax2/Attributes.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/sax2/XMLReaderFactory.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLUni.hpp>
#include <xercesc/validators/common/Grammar.hpp>

namespace zorv {
namespace check {

namespace {

namespace xc = XERCES_CPP_NAMESPACE;

// A number for messages, locale-proof.
std::string shortNumber(double v)
{
    char text[64];
    const auto r = std::to_chars(text, text + sizeof text, v, std::chars_format::general, 10);
    return std::string(text, r.ptr);
}

// An angle for messages, with two decimals.
std::string degrees(double v)
{
    char text[64];
    const auto r = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, 2);
    return std::string(text, r.ptr);
}

// A text cut to about `limit` bytes, at a character boundary, marked "...".
std::string cut(std::string text, std::size_t limit)
{
    if (text.size() <= limit)
        return text;
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    text.resize(end);
    text += "...";
    return text;
}

// What a pattern of the schema's number types asks for, in words.
std::string patternInWords(std::string_view pattern)
{
    if (pattern.find("\\.[0-9]{8}") != std::string_view::npos)
        return "a number in the 15-character fixed format of coordinates (\"%15.8f\", e.g. \"     1.50000000\")";
    if (pattern.find("\\.[0-9]{6}") != std::string_view::npos)
        return "a number with six decimals (\"%f\", e.g. \"1.500000\")";
    if (pattern.find("[1-9][0-9]{0,9}") != std::string_view::npos)
        return "a whole number";
    return "of the form the schema gives";
}

// Xerces names every element that a content model allows after an
// unexpected one (for the roughness fields over a hundred names), and
// quotes a whole regular expression for a value that does not match its
// pattern: say what is wrong in words instead.
std::string shortMessage(std::string message)
{
    const std::string::size_type model = message.find(" for content model '");
    if (model != std::string::npos && message.size() > 160)
        message.resize(model);
    const std::string::size_type facet = message.find(" does not match regular expression facet '");
    if (facet != std::string::npos) {
        const std::string::size_type value = message.rfind("value '", facet);
        const std::string pattern = message.substr(facet + 43);
        const std::string quoted = value == std::string::npos ? std::string("the value")
                                                              : message.substr(value + 6, facet - value - 6);
        message = quoted + " is not " + patternInWords(pattern);
    }
    return cut(std::move(message), kMaxMessageLength);
}


// A number as the writer formats it ("%15.8f" without its blanks, or "%f").
// Returns false for a text that is not a number (the schema reports those).
bool parseNumber(std::u16string_view text, double& value, bool& outOfRange)
{
    // The longest text of a finite double in fixed notation has 309 integer
    // digits, a sign, a point and 8 decimals.
    char ascii[400];
    while (!text.empty() && text.front() == u' ')
        text.remove_prefix(1);
    if (text.empty() || text.size() > sizeof ascii)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] > 0x7F)
            return false;
        ascii[i] = static_cast<char>(text[i]);
    }
    const auto r = std::from_chars(ascii, ascii + text.size(), value);
    if (r.ptr != ascii + text.size())
        return false;
    outOfRange = r.ec == std::errc::result_out_of_range;
    return r.ec == std::errc() || outOfRange;
}

// The angular dimension sub-types: the writer leaves their value and limits
// unscaled; every other sub-type is scaled as a length.
bool isAngularSubType(std::u16string_view subType)
{
    return subType == u"AngularBetweenLines" || subType == u"AngularBetweenPlanes" || subType == u"AngularChamfer";
}

struct Point {
    bool present = false;
    double v[3] = {0, 0, 0};
    double length() const { return std::hypot(v[0], v[1], v[2]); }
};

// ---- The SAX2 handler ---------------------------------------------------------------

class Checker : public xc::DefaultHandler {
public:
    Checker(Report& report, const Options& options) : m_report(report), m_options(options) { m_frames.reserve(16); }

    // Errors while the schema is loaded belong to the schema, not the file.
    void loadingSchema(bool on) { m_loadingSchema = on; }
    // The input to cut off when the file is refused.
    void readingFrom(StreamState* input) { m_input = input; }
    bool stopped() const { return m_stopped; }
    bool notWellFormed() const { return m_fatal; }
    // Where the first fatal error was (line 0: none).
    std::uint64_t fatalLine() const { return m_fatalLine; }
    std::uint64_t fatalColumn() const { return m_fatalColumn; }

    void setDocumentLocator(const xc::Locator* const locator) override { m_locator = locator; }

    // The writer never writes a document type declaration: a file with one
    // is refused where it starts, before its internal subset is read and
    // before any entity in it could be expanded.
    void startDTD(const XMLCh* const, const XMLCh* const, const XMLCh* const) override
    {
        refuse("document type declaration: files of this format have none, and it is not read");
    }
    bool schemaFailed() const { return m_schemaFailed; }
    const std::string& schemaError() const { return m_schemaError; }

    void startPrefixMapping(const XMLCh* const, const XMLCh* const uri) override
    {
        if (m_stopped || m_loadingSchema)
            return;
        m_namespaces.insert(std::hash<std::u16string_view>()(view(uri)));
        if (m_namespaces.size() > kMaxNamespaces)
            refuse("more than " + std::to_string(kMaxNamespaces) + " distinct namespaces, at '" + cut(utf8(uri), 64) +
                   "': files of this format use at most one");
    }

    void startElement(const XMLCh* const, const XMLCh* const localname, const XMLCh* const,
                      const xc::Attributes& attrs) override
    {
        const std::u16string_view name = view(localname);
        if (m_stopped)
            return;
        if (!withinLimits(name, attrs))
            return;
        const Entry& entry = lookup(name);
        Frame* parent = m_frames.empty() ? nullptr : &m_frames.back();

        // Past its limit the path stops growing: a finding's path is cut
        // there, so that output stays proportional to the input.
        const std::size_t pathLength = m_path.size();
        const bool room = m_path.size() <= kMaxPathLength;
        const int slot = slotOf(entry);
        if (room) {
            m_path += '/';
            appendUtf8(m_path, name.substr(0, kMaxPathLength));
        }
        if (room && parent != nullptr && slot != kNoSlot) {
            m_path += '[';
            m_path += std::to_string(++parent->seen[static_cast<std::size_t>(slot)]);
            m_path += ']';
        }

        m_frames.emplace_back();
        Frame& f = m_frames.back();
        f.entry = &entry;
        f.pathLength = pathLength;
        f.line = m_locator ? m_locator->getLineNumber() : 0;
        f.column = m_locator ? m_locator->getColumnNumber() : 0;
        parent = m_frames.size() > 1 ? &m_frames[m_frames.size() - 2] : nullptr;

        switch (entry.role) {
        case Role::Annotation:
            ++m_report.annotations[index(entry.annotation)];
            if (entry.annotation == AnnotationKind::Dimension)
                checkName(attrs.getValue(u"Name"));
            break;
        case Role::DisplayInformation:
            ++m_report.displayInformations;
            if (parent != nullptr)
                parent->hasDisplay = true;
            break;
        case Role::LeaderHead: ++m_report.leaders; break;
        case Role::DimensionLine: ++m_report.dimensionLines; break;
        case Role::Capture: ++m_report.captures; break;
        case Role::Camera:
            ++m_report.cameras;
            if (parent != nullptr)
                parent->hasCamera = true;
            break;
        case Role::ClippingPlane: ++m_report.clippingPlanes; break;
        case Role::Real: checkValue(attrs); break;
        case Role::LeaderTail:
        case Role::Direction:
        case Role::Plain: break;
        }
        Point point;
        if (attrs.getLength() > 0)
            point = checkCoordinates(attrs, entry.role == Role::Direction);
        if (parent != nullptr)
            noteInParent(entry, *parent, attrs, point);

        if (m_options.listener != nullptr && m_report.errorCount == 0)
            m_options.listener->startElement(entry, name, m_path, attrs);
    }

    void endElement(const XMLCh* const, const XMLCh* const, const XMLCh* const) override
    {
        if (m_frames.empty() || m_stopped)
            return;
        const Frame& f = m_frames.back();
        if (f.entry->role == Role::Annotation && !f.hasDisplay)
            addFinding(FindingKind::AnnotationWithoutDisplay, "no Display_Information", f);
        else if (f.entry->role == Role::Capture && !f.hasCamera)
            addFinding(FindingKind::CaptureWithoutCamera, "no CameraProperties", f);
        else if (f.entry->role == Role::Camera)
            checkCamera(f);
        m_path.resize(f.pathLength);
        m_frames.pop_back();
        if (m_options.listener != nullptr && m_report.errorCount == 0)
            m_options.listener->endElement();
    }

    // Nothing outside the file is read: an external entity is refused, and
    // the file is invalid for it.
    xc::InputSource* resolveEntity(const XMLCh* const, const XMLCh* const systemId) override
    {
        addError(0, 0, "refused to read the external entity " + cut(utf8(systemId), 256));
        static const XMLByte nothing[1] = {0};
        return new xc::MemBufInputSource(nothing, 0, systemId);
    }

    void warning(const xc::SAXParseException&) override {}
    void error(const xc::SAXParseException& e) override { addError(e); }
    void fatalError(const xc::SAXParseException& e) override
    {
        if (!m_loadingSchema && !m_stopped && !m_fatal) {
            m_fatal = true;
            m_fatalLine = e.getLineNumber();
            m_fatalColumn = e.getColumnNumber();
        }
        addError(e);
    }

    // `always`: kept even past Options::maxErrors, for the refusal that
    // ends a check.
    void addError(std::uint64_t line, std::uint64_t column, std::string message, bool always = false)
    {
        // What the parser says of the input cut off after a refusal is
        // beside the point.
        if (m_stopped)
            return;
        ++m_report.errorCount;
        if (m_report.errors.size() < m_options.maxErrors || always)
            m_report.errors.push_back(Error{line, column, shortMessage(std::move(message))});
    }

    // Ends the check with this error at the current position: the parse
    // stops after the current token, and gets no more input. (Xerces is not
    // safe for an exception thrown through it from a handler.)
    void refuse(std::string message)
    {
        addError(m_locator ? m_locator->getLineNumber() : 0, m_locator ? m_locator->getColumnNumber() : 0,
                 std::move(message), true);
        m_stopped = true;
        if (m_input != nullptr)
            m_input->cutOff = true;
    }

private:
    struct Frame {
        const Entry* entry = nullptr;
        std::size_t pathLength = 0;
        std::uint64_t line = 0, column = 0; // where the start tag ends
        bool hasDisplay = false;
        bool hasCamera = false;
        bool angle = false; // a dimension of main type "Angle"
        Point head;         // the last leader head of a display
        Point direction, up; // a camera's; present with their element
        unsigned cameraVectors = 0; // which of Origin, TargetPosition, ViewDirection, ViewDirectionNormal
        std::array<std::uint64_t, kSlots> seen{};
    };

    // Nesting, value lengths and the counts of distinct names: refused at
    // the first one past its bound.
    bool withinLimits(std::u16string_view name, const xc::Attributes& attrs)
    {
        if (m_frames.size() >= kMaxDepth) {
            refuse("element '" + cut(utf8(name.data()), 64) + "' is nested deeper than " + std::to_string(kMaxDepth) +
                   " elements");
            return false;
        }
        if (attrs.getLength() > kMaxAttributes) {
            refuse("element '" + cut(utf8(name.data()), 64) + "' has more than " + std::to_string(kMaxAttributes) +
                   " attributes");
            return false;
        }
        for (XMLSize_t i = 0; i < attrs.getLength(); ++i) {
            if (view(attrs.getValue(i)).size() > kMaxValueLength) {
                refuse("the value of attribute '" + cut(utf8(attrs.getLocalName(i)), 64) + "' is longer than " +
                       std::to_string(kMaxValueLength) + " characters");
                return false;
            }
        }
        if (!distinct(name, "element") )
            return false;
        for (XMLSize_t i = 0; i < attrs.getLength(); ++i)
            if (!distinct(view(attrs.getLocalName(i)), "attribute"))
                return false;
        return true;
    }

    bool distinct(std::u16string_view name, const char* what)
    {
        if (m_distinctNames.size() < kMaxDistinctNames) {
            m_distinctNames.insert(std::hash<std::u16string_view>()(name));
            return true;
        }
        if (m_distinctNames.count(std::hash<std::u16string_view>()(name)) != 0)
            return true;
        std::string n;
        appendUtf8(n, name.substr(0, 64));
        refuse(std::string(what) + " '" + n + "' is beyond " + std::to_string(kMaxDistinctNames) +
               " distinct element and attribute names: files of this format have a few hundred");
        return false;
    }

    // What an element tells about its parent: a dimension's type, a
    // camera's vectors, a leader's ends, a datum target's name.
    void noteInParent(const Entry& entry, Frame& parent, const xc::Attributes& attrs, const Point& point)
    {
        const XMLCh* value = attrs.getValue(u"Value");
        const Role parentRole = parent.entry->role;
        switch (entry.term) {
        case Term::DimensionType:
            parent.angle = view(value) == u"Angle";
            break;
        case Term::DimensionSubType:
            if (parent.angle && !isAngularSubType(view(value))) {
                std::string message = "an angle dimension of sub-type ";
                appendUtf8(message, view(value).substr(0, 64));
                addFinding(FindingKind::AngleScaledAsLength,
                           message + ", which the writer scales as a length: its value and limits are the angle "
                                     "times the scale factor");
            }
            break;
        case Term::Name:
            if (parentRole == Role::Annotation && parent.entry->annotation == AnnotationKind::DatumTarget)
                checkName(value);
            break;
        case Term::LeaderHeadPoint: parent.head = point; break;
        case Term::LeaderTailPoint:
            if (parent.head.present && point.present && parent.head.v[0] == point.v[0] &&
                parent.head.v[1] == point.v[1] && parent.head.v[2] == point.v[2])
                addFinding(FindingKind::ZeroLengthLeader, "the leader's head and tail are the same point");
            parent.head = Point();
            break;
        case Term::Origin:
        case Term::TargetPosition:
        case Term::ViewDirection:
        case Term::ViewDirectionNormal:
            if (parentRole != Role::Camera)
                break;
            parent.cameraVectors |= 1u << (static_cast<unsigned>(entry.term) - static_cast<unsigned>(Term::Origin));
            if (entry.term == Term::ViewDirection)
                parent.direction = point;
            else if (entry.term == Term::ViewDirectionNormal)
                parent.up = point;
            break;
        default: break;
        }
    }

    // Two annotations of one name: kept as hashes with the line of the
    // first, for the first kMaxNamesChecked names.
    void checkName(const XMLCh* name)
    {
        const std::u16string_view n = view(name);
        if (n.empty() || n == u"NULL")
            return;
        const std::size_t h = std::hash<std::u16string_view>()(n);
        const auto found = m_names.find(h);
        if (found != m_names.end()) {
            std::string message = "the name \u201c";
            appendUtf8(message, n.substr(0, 64));
            addFinding(FindingKind::DuplicateName,
                       message + "\u201d is also that of the annotation at line " + std::to_string(found->second));
        } else if (m_names.size() < kMaxNamesChecked) {
            m_names.emplace(h, m_locator ? m_locator->getLineNumber() : 0);
        }
    }

    void checkCamera(const Frame& f)
    {
        static const char* const kVectors[4] = {"Origin", "TargetPosition", "ViewDirection", "ViewDirectionNormal"};
        // A camera known by its name, type, angle and zoom alone, which the
        // writer writes for a null vector array, is whole.
        if (f.cameraVectors == 0)
            return;
        std::string missing;
        for (unsigned i = 0; i < 4; ++i) {
            const bool zero = (i == 2 && f.direction.present && f.direction.length() == 0) ||
                              (i == 3 && f.up.present && f.up.length() == 0);
            if ((f.cameraVectors & (1u << i)) != 0 && !zero)
                continue;
            missing += missing.empty() ? "" : ", ";
            missing += kVectors[i];
            missing += zero ? " of length 0" : "";
        }
        if (!missing.empty()) {
            addFinding(FindingKind::CameraMissingVector, "no " + missing + ": the view cannot be drawn through it", f);
            return;
        }
        if (!f.direction.present || !f.up.present)
            return;
        // The writer scales the camera's vectors and writes 8 decimals: allow
        // that rounding on top of the tolerance.
        const double d = f.direction.length(), u = f.up.length();
        const double cosine = (f.direction.v[0] * f.up.v[0] + f.direction.v[1] * f.up.v[1] +
                               f.direction.v[2] * f.up.v[2]) / (d * u);
        const double tolerance = m_options.unitTolerance + 1e-8 * (1 / d + 1 / u);
        if (std::fabs(cosine) > tolerance)
            addFinding(FindingKind::CameraUpNotPerpendicular,
                       "ViewDirectionNormal is " +
                           degrees(std::acos(std::max(-1.0, std::min(1.0, cosine))) * 180 / 3.14159265358979323846) +
                           " degrees from ViewDirection, not 90",
                       f);
    }

    void addError(const xc::SAXParseException& e)
    {
        if (m_loadingSchema) {
            if (!m_schemaFailed)
                m_schemaError = m_report.schema + ':' + std::to_string(e.getLineNumber()) + ':' +
                                std::to_string(e.getColumnNumber()) + ": " + utf8(e.getMessage());
            m_schemaFailed = true;
            return;
        }
        addError(e.getLineNumber(), e.getColumnNumber(), utf8(e.getMessage()));
    }

    // A finding at the element being read, or at `f`'s start tag.
    void addFinding(FindingKind kind, std::string message)
    {
        addFinding(kind, std::move(message), m_locator ? m_locator->getLineNumber() : 0,
                   m_locator ? m_locator->getColumnNumber() : 0);
    }
    void addFinding(FindingKind kind, std::string message, const Frame& f)
    {
        addFinding(kind, std::move(message), f.line, f.column);
    }
    void addFinding(FindingKind kind, std::string message, std::uint64_t line, std::uint64_t column)
    {
        ++m_report.findingCounts[static_cast<std::size_t>(kind)];
        if (m_report.findings.size() < m_options.maxFindings)
            m_report.findings.push_back(
                Finding{kind, cut(m_path, kMaxPathLength), cut(std::move(message), kMaxMessageLength), line, column});
    }

    // A number that the writer formatted; notes it in `problems` when it is
    // not finite. Returns whether it parsed and is finite.
    static bool checkNumber(const XMLCh* text, const char* attribute, std::string& problems, double& value)
    {
        std::u16string_view t = view(text);
        while (!t.empty() && t.front() == u' ')
            t.remove_prefix(1);
        bool outOfRange = false;
        if (!parseNumber(t, value, outOfRange))
            return false;
        if (std::isfinite(value) && !outOfRange)
            return true;
        if (!problems.empty())
            problems += ", ";
        problems += attribute;
        if (outOfRange) {
            problems += " is beyond the range of a double";
        } else {
            problems += " is ";
            appendUtf8(problems, t);
        }
        return false;
    }

    void checkValue(const xc::Attributes& attrs)
    {
        std::string problems;
        double v = 0;
        checkNumber(attrs.getValue(u"Value"), "Value", problems, v);
        if (!problems.empty())
            addFinding(FindingKind::NonFiniteValue, problems);
    }

    Point checkCoordinates(const xc::Attributes& attrs, bool direction)
    {
        Point p;
        const XMLCh* x = attrs.getValue(u"X");
        const XMLCh* y = attrs.getValue(u"Y");
        const XMLCh* z = attrs.getValue(u"Z");
        if (x == nullptr && y == nullptr && z == nullptr)
            return p;
        std::string problems;
        bool finite = checkNumber(x, "X", problems, p.v[0]);
        finite = checkNumber(y, "Y", problems, p.v[1]) && finite;
        finite = checkNumber(z, "Z", problems, p.v[2]) && finite;
        if (!problems.empty()) {
            addFinding(FindingKind::NonFiniteValue, problems);
            return Point();
        }
        p.present = finite;
        // The writer never scales directions, and their "%15.8f" texts are
        // within 1.5e-8 of a unit vector's components; a larger deviation is
        // the caller's vector, not the format.
        if (direction && finite) {
            const double length = p.length();
            if (!(std::fabs(length - 1.0) <= m_options.unitTolerance))
                addFinding(FindingKind::NonUnitVector, "length " + shortNumber(length) + ", not 1 within " +
                                                           shortNumber(m_options.unitTolerance));
        }
        return p;
    }

    Report& m_report;
    const Options& m_options;
    std::vector<Frame> m_frames;
    std::string m_path;
    const xc::Locator* m_locator = nullptr;
    StreamState* m_input = nullptr;
    std::unordered_set<std::size_t> m_distinctNames; // hashes, at most kMaxDistinctNames
    std::unordered_set<std::size_t> m_namespaces;    // hashes, at most kMaxNamespaces + 1
    std::unordered_map<std::size_t, std::uint64_t> m_names; // annotation names' hashes and lines
    bool m_loadingSchema = false;
    bool m_schemaFailed = false;
    bool m_stopped = false;
    bool m_fatal = false;
    std::uint64_t m_fatalLine = 0, m_fatalColumn = 0;
    std::string m_schemaError;
};

// One share of the Xerces platform for the duration of a check.
struct Platform {
    Platform() { xc::XMLPlatformUtils::Initialize(); }
    ~Platform() { xc::XMLPlatformUtils::Terminate(); }
    Platform(const Platform&) = delete;
    Platform& operator=(const Platform&) = delete;
};

void configure(xc::SAX2XMLReader& reader, xc::SecurityManager& security)
{
    reader.setFeature(xc::XMLUni::fgSAX2CoreNameSpaces, true);
    reader.setFeature(xc::XMLUni::fgSAX2CoreValidation, true);
    reader.setFeature(xc::XMLUni::fgXercesDynamic, false);
    reader.setFeature(xc::XMLUni::fgXercesSchema, true);
    reader.setFeature(xc::XMLUni::fgXercesSchemaFullChecking, true);
    // Validate against the schema loaded up front, whatever schema location
    // the file may name; never fetch anything the file points to.
    reader.setFeature(xc::XMLUni::fgXercesUseCachedGrammarInParse, true);
    reader.setFeature(xc::XMLUni::fgXercesLoadSchema, false);
    reader.setFeature(xc::XMLUni::fgXercesLoadExternalDTD, false);
    // A document type ends the check where it starts (Checker::startDTD);
    // the security manager and the refusal of external entities
    // (Checker::resolveEntity) stay as a second line.
    reader.setProperty(xc::XMLUni::fgXercesSecurityManager, &security);
}

void fail(Report& report, Status status, std::string message)
{
    report.status = status;
    report.errorCount = 1;
    report.errors.assign(1, Error{0, 0, std::move(message)});
}

// Loads the schema into the reader's grammar cache; false (with the report
// failed) when it cannot be used.
bool loadSchema(xc::SAX2XMLReader& reader, Checker& checker, std::FILE* schemaFile, Report& report,
                const Options& options)
{
    StreamState schemaInput;
    checker.loadingSchema(true);
    const xc::Grammar* grammar = nullptr;
    try {
        grammar = reader.loadGrammar(FileSource(schemaFile, &schemaInput), xc::Grammar::SchemaGrammarType, true);
    } catch (const xc::SAXParseException&) {
        // Reported through the handler.
    }
    checker.loadingSchema(false);
    if (grammar != nullptr && !checker.schemaFailed() && schemaInput.readErrno == 0)
        return true;
    fail(report, Status::SchemaUnusable,
         "cannot use schema " + options.schemaPath + ": " +
             (schemaInput.readErrno != 0 ? std::string(std::strerror(schemaInput.readErrno))
              : checker.schemaFailed()   ? checker.schemaError()
                                         : std::string("not a schema")));
    return false;
}

// Parses the file token by token, so that a refusal ends the parse where it
// happens.
void parse(xc::SAX2XMLReader& reader, Checker& checker, std::FILE* xmlFile, StreamState& input)
{
    const FileSource source(xmlFile, &input);
    xc::XMLPScanToken token;
    checker.readingFrom(&input);
    try {
        if (reader.parseFirst(source, token))
            while (!checker.stopped() && !checker.notWellFormed() && input.readErrno == 0 &&
                   reader.parseNext(token)) {
            }
    } catch (const xc::SAXParseException&) {
        // Reported through the handler.
    } catch (const xc::XMLException& e) {
        // Caught here, while the platform that made it is still up.
        if (input.readErrno == 0 && input.bytes > 0)
            checker.addError(0, 0, utf8(e.getMessage()));
    }
    try {
        reader.parseReset(token);
    } catch (const xc::XMLException&) {
        // The parse has already ended; nothing is left to reset.
    }
}

// The report's status from how the reading ended.
void judge(Report& report, const Checker& checker, const StreamState& input, const std::string& file)
{
    // A character that ended the input early, unless Xerces found a fatal
    // error before it (Xerces may have read past that error).
    const bool fatalBefore = checker.notWellFormed() &&
                             (checker.fatalLine() < input.badLine ||
                              (checker.fatalLine() == input.badLine && checker.fatalColumn() < input.badColumn));
    if (input.readErrno == 0 && input.bad != BadInput::None && !checker.stopped() && !fatalBefore) {
        std::string message;
        switch (input.bad) {
        case BadInput::Nul: message = "a NUL character, which XML does not allow: the file is torn or not text"; break;
        case BadInput::InvalidUtf8: {
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%02X", input.badByte);
            message = std::string("byte ") + hex + " is not UTF-8, the file's encoding";
            break;
        }
        case BadInput::TooManyAttributes:
            message = "more than " + std::to_string(kMaxAttributes) +
                      " attributes on one element: files of this format have at most five";
            break;
        case BadInput::None: break;
        }
        report.status = input.bad == BadInput::TooManyAttributes ? Status::Checked : Status::NotWellFormed;
        report.errorCount = 1;
        report.errors.assign(1, Error{input.badLine, input.badColumn, message});
        return;
    }
    if (input.readErrno != 0) {
        fail(report, Status::Unreadable, "cannot read " + file + ": " + std::strerror(input.readErrno));
    } else if (input.bytes == 0 && !checker.stopped()) {
        fail(report, Status::Empty, "empty file");
    } else if (input.overlong && !checker.stopped()) {
        // What Xerces made of the cut-off input is beside the point.
        report.status = Status::Checked;
        report.errorCount = 1;
        report.errors.assign(1, Error{0, 0,
                                      "more than " + std::to_string(kMaxRunBytes) +
                                          " bytes without markup: a name, attribute value or text longer than " +
                                          std::to_string(kMaxValueLength) + " characters"});
    } else if (checker.notWellFormed()) {
        report.status = Status::NotWellFormed;
    }
}

} // namespace

Report checkFile(const std::string& file, const Options& options)
{
    Report report;
    report.file = file;
    report.schema = options.schemaPath;

    std::string why;
    File schemaFile = options.schemaPath == "-" ? nullptr : openFile(options.schemaPath, why);
    if (!schemaFile) {
        fail(report, Status::SchemaUnusable, "cannot open schema " + options.schemaPath + ": " +
                                                 (why.empty() ? std::string("not a file") : why));
        return report;
    }
    StreamState input;
    input.progress = &options.progress;
    if (file == "-" && options.standardInputClosed) {
        fail(report, Status::Unreadable, "cannot read standard input: " + std::string(std::strerror(EBADF)));
        return report;
    }
    File xmlFile = openFile(file, why, &input.total);
    if (!xmlFile) {
        fail(report, Status::Unreadable, "cannot open " + file + ": " + why);
        return report;
    }

    try {
        Platform platform;
        Checker checker(report, options);
        xc::SecurityManager security; // outlives the reader that uses it
        std::unique_ptr<xc::SAX2XMLReader> reader(xc::XMLReaderFactory::createXMLReader());
        configure(*reader, security);
        reader->setContentHandler(&checker);
        reader->setLexicalHandler(&checker);
        reader->setErrorHandler(&checker);
        reader->setEntityResolver(&checker);
        if (!loadSchema(*reader, checker, schemaFile.get(), report, options))
            return report;
        parse(*reader, checker, xmlFile.get(), input);
        judge(report, checker, input, file);
    } catch (const xc::XMLException& e) {
        report.status = Status::Unreadable;
        ++report.errorCount;
        report.errors.push_back(Error{0, 0, file + ": " + utf8(e.getMessage())});
    } catch (const xc::OutOfMemoryException&) {
        report.status = Status::Unreadable;
        ++report.errorCount;
        report.errors.push_back(Error{0, 0, file + ": out of memory"});
    }
    return report;
}

} // namespace check
} // namespace zorv
