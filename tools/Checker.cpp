// SPDX-License-Identifier: Apache-2.0
// The SAX2 handler that counts, finds and refuses, and the steps of a
// check: load the schema, parse token by token, judge how the reading ended.
#include "Checker.h"

#include "CheckInput.h"
#include "Utf16.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <system_error>
#include <unordered_map>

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

// Xerces names every element that a content model allows after an
// unexpected one; for the roughness fields that is over a hundred names.
// Keep the message's first part.
std::string shortMessage(std::string message)
{
    const std::string::size_type model = message.find(" for content model '");
    if (model != std::string::npos && message.size() > 160)
        message.resize(model);
    return cut(std::move(message), kMaxMessageLength);
}

// ---- The vocabulary ---------------------------------------------------------------

enum class Role {
    Plain,
    Annotation,
    DisplayInformation,
    LeaderHead,
    DimensionLine,
    Capture,
    Camera,
    ClippingPlane,
    Direction, // a unit vector: plane normals and primary directions
    Real,      // a value child whose "Value" is a "%f" number
};

// Elements that may occur more than once under one parent carry their
// position among same-named siblings in paths, e.g. Leader_Head_Point[2];
// each of them has a counter slot.
constexpr int kNoSlot = -1;

struct NameInfo {
    Role role = Role::Plain;
    int slot = kNoSlot;
    AnnotationKind annotation = AnnotationKind::Dimension; // for Role::Annotation
};

struct NameEntry {
    const char16_t* name;
    Role role;
    bool repeats;
};

constexpr NameEntry kNames[] = {
    {u"Dimension_Annotation", Role::Annotation, true},
    {u"Geomtol_Annotation", Role::Annotation, true},
    {u"DatumTarget", Role::Annotation, true},
    {u"Roughness_Annotation", Role::Annotation, true},
    {u"Text_Annotation", Role::Annotation, true},
    {u"Flagnote_Annotation", Role::Annotation, true},
    {u"Capture", Role::Capture, true},
    {u"Display_Information", Role::DisplayInformation, true},
    {u"Leader_Head_Point", Role::LeaderHead, true},
    {u"Leader_Tail_Point", Role::Plain, true},
    {u"Dimension_Line_Extremities", Role::DimensionLine, true},
    {u"HiddenText", Role::Plain, true},
    {u"CameraProperties", Role::Camera, true},
    {u"Clipping_Plane_Information", Role::ClippingPlane, true},
    {u"Display_Plane_Normal", Role::Direction, false},
    {u"Primary_Direction", Role::Direction, false},
    {u"Clipping_Plane_Normal", Role::Direction, false},
    // Value children holding "%f" numbers.
    {u"Dimension_Value", Role::Real, false},
    {u"Dim_Tol_UpperLimit", Role::Real, false},
    {u"Dim_Tol_LowerLimit", Role::Real, false},
    {u"Dim_Tol_Precision", Role::Real, false},
    {u"Tolerance_Magnitude", Role::Real, false},
    {u"Tolerance_Refinement", Role::Real, false},
    {u"Rate_Unit1", Role::Real, false},
    {u"Rate_Unit2", Role::Real, false},
    {u"Projected_Magnitude", Role::Real, false},
    {u"Profile_Shift", Role::Real, false},
    {u"ViewAngle", Role::Real, false},
    {u"Zoom", Role::Real, false},
    // The composite part and the roughness footer may be written twice.
    {u"Comp_Mod_Dia_Type", Role::Plain, true},
    {u"Comp_Tol_Magnitude", Role::Real, true},
    {u"Comp_Rate_Unit1", Role::Real, true},
    {u"Comp_Rate_Unit2", Role::Real, true},
    {u"Comp_Zone_Modifier", Role::Plain, true},
    {u"Applicability_type", Role::Plain, true},
    {u"Obtention_type", Role::Plain, true},
    {u"Scale_Factor", Role::Real, true},
};

constexpr std::size_t countSlots()
{
    std::size_t n = 0;
    for (const NameEntry& e : kNames)
        n += e.repeats ? 1 : 0;
    return n;
}
constexpr std::size_t kSlots = countSlots();

// A number as the writer formats it ("%15.8f" without its blanks, or "%f").
// Returns false for a text that is not a number (the schema reports those).
bool parseNumber(std::u16string_view text, double& value, bool& outOfRange)
{
    // The longest text of a finite double in fixed notation has 309 integer
    // digits, a sign, a point and 8 decimals.
    char ascii[400];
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

// ---- The SAX2 handler ---------------------------------------------------------------

class Checker : public xc::DefaultHandler {
public:
    Checker(Report& report, const Options& options) : m_report(report), m_options(options)
    {
        std::size_t slot = 0;
        std::size_t annotation = 0;
        m_names.reserve(sizeof kNames / sizeof kNames[0]);
        for (const NameEntry& e : kNames) {
            NameInfo info;
            info.role = e.role;
            if (e.repeats)
                info.slot = static_cast<int>(slot++);
            if (e.role == Role::Annotation)
                info.annotation = static_cast<AnnotationKind>(annotation++);
            m_names.emplace(std::u16string_view(e.name), info);
        }
        m_frames.reserve(16);
    }

    // Errors while the schema is loaded belong to the schema, not the file.
    void loadingSchema(bool on) { m_loadingSchema = on; }
    // The input to cut off when the file is refused.
    void readingFrom(StreamState* input) { m_input = input; }
    bool stopped() const { return m_stopped; }
    bool notWellFormed() const { return m_fatal; }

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

    void startElement(const XMLCh* const, const XMLCh* const localname, const XMLCh* const,
                      const xc::Attributes& attrs) override
    {
        const std::u16string_view name = view(localname);
        if (m_stopped)
            return;
        if (m_frames.size() >= kMaxDepth)
            return refuse("element '" + cut(utf8(localname), 64) + "' is nested deeper than " +
                          std::to_string(kMaxDepth) + " elements");
        for (XMLSize_t i = 0; i < attrs.getLength(); ++i)
            if (view(attrs.getValue(i)).size() > kMaxValueLength)
                return refuse("the value of attribute '" + cut(utf8(attrs.getLocalName(i)), 64) + "' is longer than " +
                              std::to_string(kMaxValueLength) + " characters");
        const auto found = m_names.find(name);
        const NameInfo info = found != m_names.end() ? found->second : NameInfo();
        Frame* parent = m_frames.empty() ? nullptr : &m_frames.back();

        // Past its limit the path stops growing: a finding's path is cut
        // there, so that output stays proportional to the input.
        const std::size_t pathLength = m_path.size();
        const bool room = m_path.size() <= kMaxPathLength;
        if (room) {
            m_path += '/';
            appendUtf8(m_path, name.substr(0, kMaxPathLength));
        }
        if (room && parent != nullptr && info.slot != kNoSlot) {
            m_path += '[';
            m_path += std::to_string(++parent->seen[static_cast<std::size_t>(info.slot)]);
            m_path += ']';
        }

        switch (info.role) {
        case Role::Annotation: ++m_report.annotations[index(info.annotation)]; break;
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
        case Role::Direction:
        case Role::Plain: break;
        }
        if (attrs.getLength() > 0)
            checkCoordinates(attrs, info.role == Role::Direction);

        m_frames.emplace_back();
        m_frames.back().role = info.role;
        m_frames.back().pathLength = pathLength;
        if (m_options.listener != nullptr && m_report.errorCount == 0)
            m_options.listener->startElement(name, attrs);
    }

    void endElement(const XMLCh* const, const XMLCh* const, const XMLCh* const) override
    {
        if (m_frames.empty() || m_stopped)
            return;
        const Frame& f = m_frames.back();
        if (f.role == Role::Annotation && !f.hasDisplay)
            addFinding(FindingKind::AnnotationWithoutDisplay, "no Display_Information");
        else if (f.role == Role::Capture && !f.hasCamera)
            addFinding(FindingKind::CaptureWithoutCamera, "no CameraProperties");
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
        if (!m_loadingSchema && !m_stopped)
            m_fatal = true;
        addError(e);
    }

    void addError(std::uint64_t line, std::uint64_t column, std::string message)
    {
        // What the parser says of the input cut off after a refusal is
        // beside the point.
        if (m_stopped)
            return;
        ++m_report.errorCount;
        if (m_report.errors.size() < m_options.maxErrors)
            m_report.errors.push_back(Error{line, column, shortMessage(std::move(message))});
    }

    // Ends the check with this error at the current position: the parse
    // stops after the current token, and gets no more input. (Xerces is not
    // safe for an exception thrown through it from a handler.)
    void refuse(std::string message)
    {
        addError(m_locator ? m_locator->getLineNumber() : 0, m_locator ? m_locator->getColumnNumber() : 0,
                 std::move(message));
        m_stopped = true;
        if (m_input != nullptr)
            m_input->cutOff = true;
    }

private:
    struct Frame {
        Role role = Role::Plain;
        std::size_t pathLength = 0;
        bool hasDisplay = false;
        bool hasCamera = false;
        std::array<std::uint64_t, kSlots> seen{};
    };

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

    void addFinding(FindingKind kind, std::string message)
    {
        ++m_report.findingCounts[static_cast<std::size_t>(kind)];
        if (m_report.findings.size() < m_options.maxFindings)
            m_report.findings.push_back(Finding{kind, cut(m_path, kMaxPathLength), cut(std::move(message), kMaxMessageLength),
                                                m_locator ? m_locator->getLineNumber() : 0,
                                                m_locator ? m_locator->getColumnNumber() : 0});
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

    void checkCoordinates(const xc::Attributes& attrs, bool direction)
    {
        const XMLCh* x = attrs.getValue(u"X");
        const XMLCh* y = attrs.getValue(u"Y");
        const XMLCh* z = attrs.getValue(u"Z");
        if (x == nullptr && y == nullptr && z == nullptr)
            return;
        std::string problems;
        double v[3] = {0, 0, 0};
        bool finite = checkNumber(x, "X", problems, v[0]);
        finite = checkNumber(y, "Y", problems, v[1]) && finite;
        finite = checkNumber(z, "Z", problems, v[2]) && finite;
        if (!problems.empty()) {
            addFinding(FindingKind::NonFiniteValue, problems);
            return;
        }
        // The writer never scales directions, and their "%15.8f" texts are
        // within 1.5e-8 of a unit vector's components; a larger deviation is
        // the caller's vector, not the format.
        if (direction && finite) {
            const double length = std::hypot(v[0], v[1], v[2]);
            if (!(std::fabs(length - 1.0) <= m_options.unitTolerance))
                addFinding(FindingKind::NonUnitVector, "length " + shortNumber(length) + ", not 1 within " +
                                                           shortNumber(m_options.unitTolerance));
        }
    }

    Report& m_report;
    const Options& m_options;
    std::unordered_map<std::u16string_view, NameInfo> m_names;
    std::vector<Frame> m_frames;
    std::string m_path;
    const xc::Locator* m_locator = nullptr;
    StreamState* m_input = nullptr;
    bool m_loadingSchema = false;
    bool m_schemaFailed = false;
    bool m_stopped = false;
    bool m_fatal = false;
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
