// SPDX-License-Identifier: Apache-2.0
#include "Errors.h"

#include <cstring>
#include <exception>

#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLString.hpp>

#include "unicode/Utf.h"

// Turns the exception in flight into one that is both a Xerces type and a std::exception, with a
// message naming the operation. A catch block calls one of the two rethrow functions, which throws
// again inside its own try block and lets the handlers sort by type. The Xerces halves of DomError
// and SerializeError keep their text in the memory of lastingMemory().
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
    while (text[i] != 0 && i < limit) {
        // The bound is one past limit so that a surrogate pair starting at the last allowed unit,
        // such as index 63 of 64, still lies within it.
        const char32_t c = utf::scalarOr(utf::nextCodePoint(text, limit + 1, i));
        // Control characters are written as escapes to keep the message on one line: a line feed
        // (0x0A) becomes \x0A. The values here stay below 0x80, so two hex digits suffice.
        if (c < 0x20 || c == 0x7F) {
            static const char hex[] = "0123456789ABCDEF";
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            char bytes[4] = {};
            out.append(bytes, utf::putUtf8(c, bytes));
        }
    }
    // Units remain only if the limit ended the loop, so a text of exactly limit units gets no
    // dots.
    if (text[i] != 0)
        out += "...";
    return out;
}

class LastingMemory final : public MemoryManager {
public:
    // Xerces' exceptions keep the manager that this call returns, so returning itself makes their
    // text live here too.
    MemoryManager* getExceptionMemoryManager() override { return this; }
    void* allocate(XMLSize_t size) override { return ::operator new(size); }
    void deallocate(void* block) override { ::operator delete(block); }
};

} // namespace

MemoryManager* lastingMemory()
{
    // Never destroyed: an exception may be kept in a static until exit.
    alignas(LastingMemory) static unsigned char storage[sizeof(LastingMemory)];
    // Placement new into static storage registers no destructor, and the static pointer makes the
    // construction happen once, even with several threads.
    static MemoryManager* const m = new (storage) LastingMemory();
    return m;
}

DomError::DomError(short errorCode, const std::string& what)
    : DOMException(errorCode, 0, lastingMemory()), std::invalid_argument(what)
{
}

OutOfMemoryError::OutOfMemoryError(const char* operation) noexcept : m_named(operation != nullptr)
{
    const char* op = operation != nullptr ? operation : "ZORVXercesUtils";
    const char* rest = ": out of memory";
    std::size_t n = std::strlen(op);
    // The suffix takes 15 characters and its terminator, so a name is cut at 160 - 16 = 144 bytes
    // and the whole always fits.
    if (n > sizeof m_what - 16)
        n = sizeof m_what - 16;
    std::memcpy(m_what, op, n);
    std::memcpy(m_what + n, rest, std::strlen(rest) + 1);
}

SerializeError::SerializeError(const DOMLSException& e, const std::string& what)
    : DOMLSException(e.code, 0, lastingMemory()), std::runtime_error(what)
{
    // Xerces' own text, in memory that outlives the platform.
    fMemoryManager->deallocate(const_cast<XMLCh*>(msg));
    // The base class frees msg through fMemoryManager, so the replacement has to come from that
    // same manager.
    msg = XMLString::replicate(e.getMessage(), fMemoryManager);
}

const char* domCodeName(short code)
{
    static const char* const names[] = {
        "DOMException",       "INDEX_SIZE_ERR",           "DOMSTRING_SIZE_ERR",  "HIERARCHY_REQUEST_ERR",
        "WRONG_DOCUMENT_ERR", "INVALID_CHARACTER_ERR",    "NO_DATA_ALLOWED_ERR", "NO_MODIFICATION_ALLOWED_ERR",
        "NOT_FOUND_ERR",      "NOT_SUPPORTED_ERR",        "INUSE_ATTRIBUTE_ERR", "INVALID_STATE_ERR",
        "SYNTAX_ERR",         "INVALID_MODIFICATION_ERR", "NAMESPACE_ERR",       "INVALID_ACCESS_ERR",
        "VALIDATION_ERR",     "TYPE_MISMATCH_ERR"};
    // The code is the index: 5 gives INVALID_CHARACTER_ERR, while 0, negative codes and those past
    // the table give the generic first entry.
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
        // An error named by an inner operation keeps that name; an unnamed one is replaced by one
        // naming this operation. This handler must precede the next two, which would also match
        // the type.
        if (e.named())
            throw;
        throw OutOfMemoryError(operation);
    } catch (const OutOfMemoryException&) {
        throw OutOfMemoryError(operation);
    } catch (const std::exception&) {
        // Must stay ahead of the DOMException handler: a DomError is both, and would otherwise be
        // wrapped a second time.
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
        // Comes first so that a SerializeError or OutOfMemoryError, also Xerces types, passes with
        // its message intact.
        throw;
    } catch (const DOMLSException& e) {
        throw SerializeError(e, std::string(operation) + ": cannot write '" + path +
                                    "': " + messageText(e.getMessage(), 200));
    } catch (const OutOfMemoryException&) {
        throw OutOfMemoryError(operation);
    }
}

} // namespace detail
} // namespace zorv
