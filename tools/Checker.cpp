// SPDX-License-Identifier: Apache-2.0
// The SAX2 handler that counts, finds and refuses, and the steps of a
// check: load the schema, parse token by token, judge how the reading ended.
#include "Checker.h"

#include "CheckInput.h"
#include "ItemChecks.h"
#include "ItemText.h"
#include "Utf16.h"
#include "pmi/read/ElementCheck.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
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

XERCES_CPP_NAMESPACE_USE

namespace zorv {
namespace check {

namespace {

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
    // A content model is quoted only when it makes the message longer than
    // two lines of a terminal; a short one says more than words would.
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


// ---- The SAX2 handler ---------------------------------------------------------------

class Checker : public DefaultHandler {
public:
    Checker(Report& report, const Options& options)
        : m_report(report),
          m_options(options),
          m_items(report, options),
          m_assembler(m_items),
          m_limits(inputLimits()),
          m_check(m_limits, true)
    {
    }

    // Errors while the schema is loaded belong to the schema, not the file.
    void loadingSchema(bool on) { m_loadingSchema = on; }
    // The input to cut off when the file is refused.
    void readingFrom(StreamState* input) { m_input = input; }
    bool stopped() const { return m_stopped; }
    bool notWellFormed() const { return m_fatal; }
    // Where the first fatal error was (line 0: none).
    std::uint64_t fatalLine() const { return m_fatalLine; }
    std::uint64_t fatalColumn() const { return m_fatalColumn; }

    void setDocumentLocator(const Locator* const locator) override { m_locator = locator; }

    // The writer never writes a document type declaration: a file with one
    // is refused where it starts, before its internal subset is read and
    // before any entity in it could be expanded.
    void startDTD(const XMLCh* const, const XMLCh* const, const XMLCh* const) override
    {
        refuse(pmi::reading::ByteCheck::message(BadInput::DocumentType, 0, 0, 0));
    }
    // The writer never writes a processing instruction either; the reader
    // refuses them as this does, in the same words.
    void processingInstruction(const XMLCh* const, const XMLCh* const) override
    {
        if (!m_loadingSchema)
            refuse("a processing instruction: files of this format have none");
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
                      const Attributes& attrs) override
    {
        if (m_stopped)
            return;
        // The reader's own check of each start tag, with the checker's
        // limits: refused in the reader's words.
        if (!m_check.start(view(localname), attrs))
            return refuse(m_check.refusal());
        // The reader makes the items of the file, from which ItemChecks
        // takes the counts and findings. Nothing may be thrown through
        // Xerces: running out of memory there ends the check.
        try {
            m_assembler.startElement(localname, attrs, m_locator ? m_locator->getLineNumber() : 0,
                                     m_locator ? m_locator->getColumnNumber() : 0);
        } catch (const std::bad_alloc&) {
            refuse("out of memory");
        }
    }

    void endElement(const XMLCh* const, const XMLCh* const, const XMLCh* const) override
    {
        if (m_check.depth() == 0 || m_stopped)
            return;
        m_check.end();
        try {
            m_assembler.endElement();
        } catch (const std::bad_alloc&) {
            refuse("out of memory");
        }
    }

    // Nothing outside the file is read: an external entity is refused, and
    // the file is invalid for it.
    InputSource* resolveEntity(const XMLCh* const, const XMLCh* const systemId) override
    {
        // A system identifier is a URI or a path: 256 bytes show where it
        // points without letting the file fill the report.
        addError(0, 0, "refused to read the external entity " + cut(utf8(systemId), 256));
        static const XMLByte nothing[1] = {0};
        return new MemBufInputSource(nothing, 0, systemId);
    }

    void warning(const SAXParseException&) override {}
    void error(const SAXParseException& e) override { addError(e); }
    void fatalError(const SAXParseException& e) override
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
    void addError(const SAXParseException& e)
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

    Report& m_report;
    const Options& m_options;
    ItemChecks m_items;
    pmi::Assembler m_assembler;
    const pmi::Limits m_limits;
    pmi::reading::ElementCheck m_check;
    const Locator* m_locator = nullptr;
    StreamState* m_input = nullptr;
    std::unordered_set<std::size_t> m_namespaces; // hashes, at most kMaxNamespaces + 1
    bool m_loadingSchema = false;
    bool m_schemaFailed = false;
    bool m_stopped = false;
    bool m_fatal = false;
    std::uint64_t m_fatalLine = 0, m_fatalColumn = 0;
    std::string m_schemaError;
};

void configure(SAX2XMLReader& reader, SecurityManager& security)
{
    reader.setFeature(XMLUni::fgSAX2CoreNameSpaces, true);
    reader.setFeature(XMLUni::fgSAX2CoreValidation, true);
    reader.setFeature(XMLUni::fgXercesDynamic, false);
    reader.setFeature(XMLUni::fgXercesSchema, true);
    reader.setFeature(XMLUni::fgXercesSchemaFullChecking, true);
    // Validate against the schema loaded up front, whatever schema location
    // the file may name; never fetch anything the file points to.
    reader.setFeature(XMLUni::fgXercesUseCachedGrammarInParse, true);
    reader.setFeature(XMLUni::fgXercesLoadSchema, false);
    reader.setFeature(XMLUni::fgXercesLoadExternalDTD, false);
    // A document type ends the check where it starts (Checker::startDTD);
    // the security manager and the refusal of external entities
    // (Checker::resolveEntity) stay as a second line.
    reader.setProperty(XMLUni::fgXercesSecurityManager, &security);
}

void fail(Report& report, Status status, std::string message)
{
    report.status = status;
    report.errorCount = 1;
    report.errors.assign(1, Error{0, 0, std::move(message)});
}

// Loads the schema into the reader's grammar cache; false (with the report
// failed) when it cannot be used.
bool loadSchema(SAX2XMLReader& reader, Checker& checker, std::FILE* schemaFile, Report& report, const Options& options)
{
    StreamState schemaInput;
    checker.loadingSchema(true);
    const Grammar* grammar = nullptr;
    try {
        grammar = reader.loadGrammar(FileSource(schemaFile, &schemaInput), Grammar::SchemaGrammarType, true);
    } catch (const SAXParseException&) {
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
void parse(SAX2XMLReader& reader, Checker& checker, std::FILE* xmlFile, StreamState& input)
{
    const FileSource source(xmlFile, &input);
    XMLPScanToken token;
    checker.readingFrom(&input);
    try {
        if (reader.parseFirst(source, token))
            while (!checker.stopped() && !checker.notWellFormed() && input.readErrno == 0 && reader.parseNext(token)) {
            }
    } catch (const SAXParseException&) {
        // Reported through the handler.
    } catch (const XMLException& e) {
        // Caught here, while the platform that made it is still up.
        if (input.readErrno == 0 && input.bytes > 0)
            checker.addError(0, 0, utf8(e.getMessage()));
    }
    try {
        reader.parseReset(token);
    } catch (const XMLException&) {
        // The parse has already ended; nothing is left to reset.
    }
}

// The report's status from how the reading ended.
void judge(Report& report, const Checker& checker, const StreamState& input, const std::string& file)
{
    // A fault of the input check ended the input, unless Xerces found a
    // fatal error before the bytes passed end (one at or after it is of the
    // cut-off input).
    const bool fatalBefore = checker.notWellFormed() &&
                             (checker.fatalLine() < input.cutLine ||
                              (checker.fatalLine() == input.cutLine && checker.fatalColumn() < input.cutColumn));
    if (input.readErrno == 0 && input.bad != BadInput::None && !checker.stopped() && !fatalBefore) {
        // A NUL or a byte that is not the encoding is not well-formed XML;
        // the rest is XML, but not of this format.
        report.status = input.bad == BadInput::Nul || input.bad == BadInput::InvalidUtf8 ? Status::NotWellFormed
                                                                                         : Status::Checked;
        report.errorCount = 1;
        report.errors.assign(1, Error{input.badLine, input.badColumn, input.badMessage});
        return;
    }
    if (input.readErrno != 0) {
        fail(report, Status::Unreadable, "cannot read " + file + ": " + std::strerror(input.readErrno));
    } else if (input.bytes == 0 && !checker.stopped()) {
        fail(report, Status::Empty, "empty file");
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
        fail(report, Status::SchemaUnusable,
             "cannot open schema " + options.schemaPath + ": " + (why.empty() ? std::string("not a file") : why));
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
        pmi::XmlPlatform platform;
        Checker checker(report, options);
        SecurityManager security; // outlives the reader that uses it
        // A document type declaration ends the check where it starts, so
        // only the predefined entities exist: their expansions, counted
        // over the whole file, are bounded by the value lengths instead.
        security.setEntityExpansionLimit(std::numeric_limits<XMLSize_t>::max());
        std::unique_ptr<SAX2XMLReader> reader(XMLReaderFactory::createXMLReader());
        configure(*reader, security);
        reader->setContentHandler(&checker);
        reader->setLexicalHandler(&checker);
        reader->setErrorHandler(&checker);
        reader->setEntityResolver(&checker);
        if (!loadSchema(*reader, checker, schemaFile.get(), report, options))
            return report;
        parse(*reader, checker, xmlFile.get(), input);
        judge(report, checker, input, file);
    } catch (const XMLException& e) {
        report.status = Status::Unreadable;
        ++report.errorCount;
        report.errors.push_back(Error{0, 0, file + ": " + utf8(e.getMessage())});
    } catch (const OutOfMemoryException&) {
        report.status = Status::Unreadable;
        ++report.errorCount;
        report.errors.push_back(Error{0, 0, file + ": out of memory"});
    }
    return report;
}

} // namespace check
} // namespace zorv
