// SPDX-License-Identifier: Apache-2.0
#include "SchemaCheck.h"

#include <string>

#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/ErrorHandler.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLString.hpp>

// Parses an XML file with schema validation switched on and returns the complaints as text, an
// empty string meaning that none was raised. A call starts Xerces and gives the parser a Collector
// as its error handler; the handler's callbacks and the exception branch then append to the same
// string. The lifetimes nest with the platform outermost, then the collector, then the parser, so
// the parser is gone before Terminate runs and its handler outlives it.
XERCES_CPP_NAMESPACE_USE

namespace zorv::test {

namespace {

std::string narrow(const XMLCh* s)
{
    if (s == nullptr)
        return {};
    // transcode allocates the converted text, so it is copied into a std::string before release
    // hands the buffer back to Xerces.
    char* bytes = XMLString::transcode(s);
    std::string out(bytes);
    XMLString::release(&bytes);
    return out;
}

// Collects every warning, error and fatal error, one line each.
class Collector : public ErrorHandler {
public:
    explicit Collector(std::string xmlPath) : m_xmlPath(std::move(xmlPath)) {}

    void warning(const SAXParseException& e) override { add("warning", e); }
    void error(const SAXParseException& e) override { add("error", e); }
    void fatalError(const SAXParseException& e) override { add("fatal", e); }
    // Left empty so that a reset by the parser does not discard messages already gathered.
    void resetErrors() override {}

    void add(const std::string& line) { m_text += line + '\n'; }
    const std::string& text() const { return m_text; }

private:
    void add(const char* level, const SAXParseException& e)
    {
        // Messages about the document itself carry its position only;
        // messages about the schema name the schema file.
        std::string where;
        const std::string system = narrow(e.getSystemId());
        // A system id that contains the path as passed counts as the document, and its message
        // starts at the position, as in "12:5: error: ...".
        if (!system.empty() && system.find(m_xmlPath) == std::string::npos)
            where = system + ':';
        add(where + std::to_string(e.getLineNumber()) + ':' + std::to_string(e.getColumnNumber()) + ": " + level +
            ": " + narrow(e.getMessage()));
    }

    std::string m_xmlPath;
    std::string m_text;
};

// Xerces counts Initialize and Terminate calls, so this pair does not shut down a platform that a
// caller started earlier.
struct Platform {
    Platform() { XMLPlatformUtils::Initialize(); }
    ~Platform() { XMLPlatformUtils::Terminate(); }
};

} // namespace

std::string schemaPath() { return ZORV_PMI_SCHEMA_SOURCE; }

std::string schemaErrors(const std::string& xmlPath) { return schemaErrors(xmlPath, schemaPath()); }

std::string schemaErrors(const std::string& xmlPath, const std::string& xsdPath)
{
    Platform platform;
    Collector collector(xmlPath);
    {
        XercesDOMParser parser;
        parser.setValidationScheme(XercesDOMParser::Val_Always);
        parser.setDoNamespaces(true);
        parser.setDoSchema(true);
        parser.setValidationSchemaFullChecking(true);
        // Applies to elements without a namespace, and spares the document from naming its schema.
        parser.setExternalNoNamespaceSchemaLocation(xsdPath.c_str());
        parser.setErrorHandler(&collector);
        try {
            parser.parse(xmlPath.c_str());
        } catch (const XMLException& e) {
            collector.add("exception: " + narrow(e.getMessage()));
        } catch (const SAXParseException&) {
            // Already collected by fatalError.
        }
    }
    return collector.text();
}

} // namespace zorv::test
