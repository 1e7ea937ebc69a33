// SPDX-License-Identifier: Apache-2.0
#include "Errors.h"

#include <cstring>
#include <exception>

#include <xercesc/util/PlatformUtils.hpp>

XERCES_CPP_NAMESPACE_USE

namespace zorv {
namespace detail {

namespace {

const char* cause(short code)
{
    switch (code) {
    case DOMException::HIERARCHY_REQUEST_ERR:
        return "the element cannot go there: under itself or one of its descendants, or the root element anywhere";
    case DOMException::WRONG_DOCUMENT_ERR: return "the elements belong to two different documents";
    case DOMException::INVALID_CHARACTER_ERR: return "a name is not an XML name";
    default: return "the DOM refused the change";
    }
}

// A UTF-16 text as UTF-8 for a message, cut after `limit` units.
std::string messageText(const XMLCh* text, std::size_t limit)
{
    std::string out;
    if (text == nullptr)
        return out;
    std::size_t i = 0;
    for (; text[i] != 0 && i < limit; ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c < 0x20 || c == 0x7F) {
            static const char hex[] = "0123456789ABCDEF";
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    if (text[i] != 0)
        out += "...";
    return out;
}

} // namespace

DomError::DomError(short errorCode, const std::string& what)
    : DOMException(errorCode, 0, XMLPlatformUtils::fgMemoryManager), std::invalid_argument(what)
{
}

OutOfMemoryError::OutOfMemoryError(const char* operation) noexcept : m_named(operation != nullptr)
{
    const char* op = operation != nullptr ? operation : "ZORVXercesUtils";
    const char* rest = ": out of memory";
    std::size_t n = std::strlen(op);
    if (n > sizeof m_what - 16)
        n = sizeof m_what - 16;
    std::memcpy(m_what, op, n);
    std::memcpy(m_what + n, rest, std::strlen(rest) + 1);
}

SerializeError::SerializeError(const DOMLSException& e, const std::string& what)
    : DOMLSException(e), std::runtime_error(what)
{
}

const char* domCodeName(short code)
{
    static const char* const names[] = {
        "DOMException",           "INDEX_SIZE_ERR",      "DOMSTRING_SIZE_ERR",          "HIERARCHY_REQUEST_ERR",
        "WRONG_DOCUMENT_ERR",     "INVALID_CHARACTER_ERR", "NO_DATA_ALLOWED_ERR",       "NO_MODIFICATION_ALLOWED_ERR",
        "NOT_FOUND_ERR",          "NOT_SUPPORTED_ERR",   "INUSE_ATTRIBUTE_ERR",         "INVALID_STATE_ERR",
        "SYNTAX_ERR",             "INVALID_MODIFICATION_ERR", "NAMESPACE_ERR",          "INVALID_ACCESS_ERR",
        "VALIDATION_ERR",         "TYPE_MISMATCH_ERR"};
    return code > 0 && code < static_cast<short>(sizeof names / sizeof names[0]) ? names[code] : names[0];
}

void throwInvalidName(const char* operation, const char* what, const XMLCh* name)
{
    throw DomError(DOMException::INVALID_CHARACTER_ERR, std::string(operation) + ": " + what + " '" +
                                                            messageText(name, 64) +
                                                            "' is not an XML name (INVALID_CHARACTER_ERR)");
}

void rethrowInFamily(const char* operation)
{
    try {
        throw;
    } catch (const OutOfMemoryError& e) {
        if (e.named())
            throw;
        throw OutOfMemoryError(operation);
    } catch (const OutOfMemoryException&) {
        throw OutOfMemoryError(operation);
    } catch (const std::exception&) {
        throw;
    } catch (const DOMException& e) {
        throw DomError(e.code, std::string(operation) + ": " + cause(e.code) + " (" + domCodeName(e.code) + ")");
    }
}

void rethrowSaveInFamily(const char* operation, const std::string& path)
{
    try {
        throw;
    } catch (const std::exception&) {
        throw;
    } catch (const DOMLSException& e) {
        throw SerializeError(e, std::string(operation) + ": cannot write '" + path + "': " + messageText(e.getMessage(), 200));
    } catch (const OutOfMemoryException&) {
        throw OutOfMemoryError(operation);
    }
}

} // namespace detail
} // namespace zorv
