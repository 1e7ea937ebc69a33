// SPDX-License-Identifier: Apache-2.0
// The library's one exception family. Everything the writers throw is a
// std::exception whose what() names the operation and the cause; where
// callers have always caught a Xerces type, the object is that type too:
//   DomError          xercesc::DOMException and std::invalid_argument: a
//                     name that is not an XML name, an element appended
//                     where the tree cannot take it, a parent of another
//                     document.
//   OutOfMemoryError  xercesc::OutOfMemoryException and std::bad_alloc.
//   SerializeError    xercesc::DOMLSException and std::runtime_error: a save
//                     of a text that XML cannot carry.
// The save's own errors (src/save/SaveError.h, src/DocumentDepth.h)
// are of the family too.
// Private to the library.
#pragma once

#include <new>
#include <stdexcept>
#include <string>

#include <xercesc/dom/DOMException.hpp>
#include <xercesc/dom/DOMLSException.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>

namespace zorv {
namespace detail {

class DomError final : public XERCES_CPP_NAMESPACE::DOMException, public std::invalid_argument {
public:
    // `what` is the whole message, operation first.
    DomError(short errorCode, const std::string& what);
};

// No allocation: it is thrown when there is no memory to be had.
class OutOfMemoryError final : public XERCES_CPP_NAMESPACE::OutOfMemoryException, public std::bad_alloc {
public:
    // `operation` is a literal, e.g. "ZORVMiXMLWriter::WriteTextInfo"; null
    // when the operation is not known where memory ran out.
    explicit OutOfMemoryError(const char* operation) noexcept;
    const char* what() const noexcept override { return m_what; }
    bool named() const noexcept { return m_named; }

private:
    char m_what[160];
    bool m_named;
};

class SerializeError final : public XERCES_CPP_NAMESPACE::DOMLSException, public std::runtime_error {
public:
    SerializeError(const XERCES_CPP_NAMESPACE::DOMLSException& e, const std::string& what);
};

// The memory manager of the library's Xerces-typed exceptions. Xerces'
// exceptions free their text through the manager they were made with, and
// the platform's own is deleted with the platform's last share: these
// exceptions, made with this one (plain operator new, never destroyed), can
// be kept, copied and destroyed after that. Made while the platform is up.
XERCES_CPP_NAMESPACE::MemoryManager* lastingMemory();

// The DOM's name for an exception code, e.g. "INVALID_CHARACTER_ERR".
const char* domCodeName(short code);

// Throws DomError for INVALID_CHARACTER_ERR naming `operation` and the bad
// `name` (UTF-16, cut for the message).
[[noreturn]] void throwInvalidName(const char* operation, const char* what, const XMLCh* name);

// Rethrows the exception in flight as one of the family, with `operation`
// in its message: a DOMException or OutOfMemoryException that is not one
// already becomes DomError or OutOfMemoryError; anything else passes
// unchanged. Call only from a catch block.
[[noreturn]] void rethrowInFamily(const char* operation);

// Rethrows the exception in flight of a save of `path` as one of the family:
// a DOMLSException that is no std::exception already becomes SerializeError,
// naming `operation`, the path and Xerces' cause; out of memory becomes
// OutOfMemoryError; anything else passes unchanged. Call only from a catch
// block.
[[noreturn]] void rethrowSaveInFamily(const char* operation, const std::string& path);

// Runs `f`, bringing what it throws into the family (rethrowInFamily). The
// try block costs nothing on the way that does not throw.
template <class F>
inline auto guarded(const char* operation, F&& f) -> decltype(f())
{
    try {
        return f();
    } catch (...) {
        rethrowInFamily(operation);
    }
}

} // namespace detail
} // namespace zorv
