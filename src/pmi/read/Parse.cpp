// SPDX-License-Identifier: Apache-2.0
// The reader: a streaming SAX2 parse, one child of the root at a time.
//
// Each child of the root is first gathered into a scratch tree (names and
// values in one reused buffer, so that reading allocates nothing per element
// once the buffers have grown to the largest item), then turned into its
// typed item if it has exactly the shape the writers give it, and into a
// Node otherwise; then the scratch is emptied. What is kept is the Document,
// or nothing at all with a Sink. These steps (Assembler::Impl) serve the
// reader's own parse and, through Assembler, a parse of the caller's.
//
// Hostile input is refused as soon as the parser meets it, as the checking
// tool refuses it: at the first refusal the input is cut off (Xerces is not
// safe for an exception thrown through it from a handler), the parser ends
// at what it holds already, and the handler takes nothing more from it.
#include "Pmi.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include <xercesc/framework/MemoryManager.hpp>
#include <xercesc/sax/InputSource.hpp>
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

#include "Errors.h"
#include "pmi/Text.h"
#include "pmi/read/Assembly.h"
#include "pmi/read/ElementCheck.h"
#include "pmi/read/Input.h"
#include "pmi/read/Values.h"

XERCES_CPP_NAMESPACE_USE

namespace zorv {
namespace pmi {

Error::Error(const std::string& message, std::uint64_t line, std::uint64_t column)
    : std::runtime_error(message), m_line(line), m_column(column)
{
}

Sink::~Sink() = default;
void Sink::rootAttributes(std::vector<Attribute>&&) {}
bool Sink::wantsPlaces() const { return false; }
bool Sink::wantsItems() const { return true; }
void Sink::element(const Place&) {}

namespace {

using reading::InputState;
using reading::nameOf;
using reading::Source;
using std::u16string_view;

class Handler final : public DefaultHandler {
public:
    Handler(Sink& sink, const Limits& limits, InputState& input)
        : m_input(input), m_check(limits, false), m_assembly(sink, limits.keepNonNumbers)
    {
    }

    bool stopped() const { return m_stopped; }
    const std::string& message() const { return m_message; }
    std::uint64_t line() const { return m_line; }
    std::uint64_t column() const { return m_column; }
    bool sawRoot() const { return m_sawRoot; }
    std::exception_ptr sinkError() const { return m_sinkError; }

    void setDocumentLocator(const Locator* const locator) override { m_locator = locator; }

    void startDTD(const XMLCh* const, const XMLCh* const, const XMLCh* const) override
    {
        refuse("a document type declaration: files of this format have none, and it is not read");
    }
    void startCDATA() override { refuse("a CDATA section: files of this format carry data in attributes only"); }
    void startEntity(const XMLCh* const name) override
    {
        refuse("a reference to the entity '" + utf8(name) + "': files of this format use none");
    }
    void processingInstruction(const XMLCh* const, const XMLCh* const) override
    {
        refuse("a processing instruction: files of this format have none");
    }
    void characters(const XMLCh* const chars, const XMLSize_t length) override
    {
        // White space is ' ', '\t', '\n' and '\r': one test of a bit each.
        constexpr std::uint64_t kSpaces = 1ULL << u' ' | 1ULL << u'\t' | 1ULL << u'\n' | 1ULL << u'\r';
        for (XMLSize_t i = 0; i < length; ++i)
            if (chars[i] > u' ' || ((kSpaces >> chars[i]) & 1U) == 0)
                return refuse("text content: files of this format carry data in attributes only");
    }

    void startElement(const XMLCh* const, const XMLCh* const, const XMLCh* const qname,
                      const Attributes& attrs) override
    {
        if (m_stopped)
            return;
        const std::size_t nameLength = std::char_traits<XMLCh>::length(qname);
        if (!m_check.start(u16string_view(qname, nameLength), attrs))
            return refuse(m_check.refusal());
        if (m_check.depth() == 1) {
            m_sawRoot = true;
            if (u16string_view(qname, nameLength) != nameOf(Element::Document))
                return refuse("the root element is '" + utf8(qname) + "', not 'Document'");
        }
        const std::uint64_t line = m_locator != nullptr ? m_locator->getLineNumber() : 0;
        const std::uint64_t column = m_locator != nullptr ? m_locator->getColumnNumber() : 0;
        // What the sink throws waits until the parse has ended.
        try {
            m_assembly.start(qname, nameLength, attrs.getLength(), m_check.attributes(), line, column);
        } catch (...) {
            sinkFailed();
        }
    }

    void endElement(const XMLCh* const, const XMLCh* const, const XMLCh* const) override
    {
        if (m_stopped || m_check.depth() == 0)
            return;
        m_check.end();
        try {
            m_assembly.end();
        } catch (const reading::ValueRefusal& r) {
            refuseAt(r.message, r.line, r.column);
        } catch (...) {
            sinkFailed();
        }
    }

    void warning(const SAXParseException&) override {}
    void error(const SAXParseException& e) override { fail(e); }
    void fatalError(const SAXParseException& e) override { fail(e); }

    // Nothing outside the input is read.
    InputSource* resolveEntity(const XMLCh* const, const XMLCh* const) override
    {
        refuse("an external entity: files of this format use none");
        return nullptr;
    }

    void refuse(const std::string& message)
    {
        refuseAt(message, m_locator != nullptr ? m_locator->getLineNumber() : 0,
                 m_locator != nullptr ? m_locator->getColumnNumber() : 0);
    }
    void refuseAt(const std::string& message, std::uint64_t line, std::uint64_t column)
    {
        if (m_stopped)
            return;
        m_stopped = true;
        m_message = "not a file of this format: " + message;
        m_line = line;
        m_column = column;
        m_input.cutOff = true;
    }

private:
    void fail(const SAXParseException& e)
    {
        if (m_stopped)
            return;
        m_stopped = true;
        m_message = "not well-formed XML: " + utf8(e.getMessage());
        m_line = e.getLineNumber();
        m_column = e.getColumnNumber();
        m_input.cutOff = true;
    }

    void sinkFailed()
    {
        m_sinkError = std::current_exception();
        m_stopped = true;
        m_input.cutOff = true;
    }

    InputState& m_input;
    const Locator* m_locator = nullptr;
    reading::ElementCheck m_check;
    Assembler::Impl m_assembly;
    bool m_stopped = false;
    bool m_sawRoot = false;
    std::exception_ptr m_sinkError;
    std::string m_message;
    std::uint64_t m_line = 0, m_column = 0;
};

bool before(std::uint64_t line, std::uint64_t column, std::uint64_t otherLine, std::uint64_t otherColumn)
{
    return line < otherLine || (line == otherLine && column < otherColumn);
}

void parse(const char* operation, const std::string& what, std::string_view memory, reading::InputFile* file,
           Sink& sink, const Limits& limits)
{
    InputState input(limits);
    std::string message;
    std::uint64_t line = 0, column = 0;
    bool failed = false;
    std::exception_ptr sinkError;
    {
        XmlPlatform platform;
        try {
            Handler handler(sink, limits, input);
            // Without a document type declaration (refused in the bytes)
            // only the five predefined entities exist, each one character
            // of a value that the limits bound: the manager's count of
            // expansions, which is of the whole file, would refuse long
            // files the writer wrote (every '"' of a text is a "&quot;").
            SecurityManager security;
            security.setEntityExpansionLimit(std::numeric_limits<XMLSize_t>::max());
            std::unique_ptr<SAX2XMLReader> reader(XMLReaderFactory::createXMLReader());
            reader->setFeature(XMLUni::fgSAX2CoreNameSpaces, false);
            reader->setFeature(XMLUni::fgSAX2CoreValidation, false);
            reader->setFeature(XMLUni::fgXercesSchema, false);
            reader->setFeature(XMLUni::fgXercesLoadExternalDTD, false);
            reader->setFeature(XMLUni::fgXercesDisableDefaultEntityResolution, true);
            reader->setProperty(XMLUni::fgXercesSecurityManager, &security);
            // The scanner that checks well-formedness only: the others keep
            // a list of each element's children (for validation), which
            // for the root grows with every item read.
            reader->setProperty(XMLUni::fgXercesScannerName, const_cast<XMLCh*>(XMLUni::fgWFXMLScanner));
            reader->setContentHandler(&handler);
            reader->setLexicalHandler(&handler);
            reader->setErrorHandler(&handler);
            reader->setEntityResolver(&handler);
            const Source source(memory, file, input);
            // One parse rather than a token at a time: a step of a
            // progressive parse costs as much as a small element.
            try {
                reader->parse(source);
            } catch (const SAXParseException&) {
                // Reported through the handler.
            }
            const reading::ByteCheck& check = input.check;
            failed = true;
            if (handler.sinkError()) {
                sinkError = handler.sinkError();
                failed = false;
            } else if (input.readErrno != 0) {
                message = std::string("cannot read: ") + std::strerror(input.readErrno);
            } else if (check.fault() != reading::ByteCheck::Fault::None &&
                       !(handler.stopped() &&
                         before(handler.line(), handler.column(), check.cutLine(), check.cutColumn()))) {
                // The input ended at the fault: what the parser made of its
                // end is beside the point, unless it stopped before it.
                const bool format = check.fault() == reading::ByteCheck::Fault::Overlong ||
                                    check.fault() == reading::ByteCheck::Fault::TooManyAttributes ||
                                    check.fault() == reading::ByteCheck::Fault::DocumentType;
                message = (format ? "not a file of this format: " : "not well-formed XML: ") + check.message();
                line = check.line();
                column = check.column();
            } else if (handler.stopped()) {
                message = handler.message();
                line = handler.line();
                column = handler.column();
            } else if (!handler.sawRoot()) {
                message = "not well-formed XML: no root element";
                line = check.lineNow();
                column = check.columnNow();
            } else {
                failed = false;
            }
        } catch (const XMLException& e) {
            failed = true;
            message = utf8(e.getMessage());
        } catch (const OutOfMemoryException&) {
            throw detail::OutOfMemoryError(operation);
        }
    }
    if (sinkError)
        std::rethrow_exception(sinkError);
    if (failed)
        throw Error(std::string(operation) + ": " + what + ": " + message, line, column);
}

class Collector final : public Sink {
public:
    explicit Collector(Document& d) : m_d(d) {}
    void rootAttributes(std::vector<Attribute>&& attributes) override { m_d.rootAttributes = std::move(attributes); }
    void item(Item&& item, std::uint64_t, std::uint64_t) override { m_d.items.push_back(std::move(item)); }

private:
    Document& m_d;
};

void streamFile(const char* operation, const std::string& utf8Path, Sink& sink, const Limits& limits)
{
    reading::InputFile file(operation, utf8Path);
    std::string what = "'" + utf8Path + "'";
    parse(operation, what, std::string_view(), &file, sink, limits);
}

} // namespace

void stream(const std::string& utf8Path, Sink& sink, const Limits& limits)
{
    streamFile("zorv::pmi::stream", utf8Path, sink, limits);
}

void streamMemory(std::string_view xml, Sink& sink, const Limits& limits)
{
    parse("zorv::pmi::streamMemory", "memory", xml, nullptr, sink, limits);
}

Document read(const std::string& utf8Path, const Limits& limits)
{
    Document d;
    Collector c(d);
    streamFile("zorv::pmi::read", utf8Path, c, limits);
    return d;
}

Document readMemory(std::string_view xml, const Limits& limits)
{
    Document d;
    Collector c(d);
    parse("zorv::pmi::readMemory", "memory", xml, nullptr, c, limits);
    return d;
}

} // namespace pmi
} // namespace zorv
