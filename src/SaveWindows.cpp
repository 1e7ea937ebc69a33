// SPDX-License-Identifier: Apache-2.0
// Saving on Windows. The document is written whole into a new temporary file
// beside the target (CREATE_NEW), flushed to the disk (FlushFileBuffers), and
// then put in the target's place with one MoveFileExW(REPLACE_EXISTING |
// WRITE_THROUGH). Paths reach the wide file APIs as UTF-16.

#include "ZORVMiXMLWriter.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>

#ifndef WIN32_LEAN_AND_MEAN
#  define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#  define NOMINMAX
#endif
#include <windows.h>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/XMLFormatter.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLDOMMsg.hpp>
#include <xercesc/util/XMLUni.hpp>

#include "DocumentDepth.h"
#include "DomSerializer.h"
#include "ElementShapes.h"
#include "FileFaults.h"
#include "TextConversion.h"

// Saves the document on Windows through three Save overloads that all end in one save() function.
// That function checks the path, creates a uniquely named temporary file, has serialize() fill it
// through a buffering HandleTarget, then flushes, closes and renames it, in that order. Failures
// of the file calls become SaveError, carrying the Windows code and the path as UTF-8. Handle owns
// the open file, and a local Cleanup object deletes the temporary unless the rename has succeeded.
XERCES_CPP_NAMESPACE_USE

using namespace zorv::detail;

namespace {

// Converts in two passes: the first call only measures, the second fills. Passing the explicit
// length keeps a terminator out of the count, so L"é.xml" (5 units) gives 6 bytes. A failed
// measurement yields an empty string instead of an exception, as this text only serves error
// messages.
std::string utf8Of(const std::wstring& path)
{
    // The conversion call treats a zero length as an error, so an empty path is answered here.
    if (path.empty())
        return std::string();
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), nullptr, 0,
                                        nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        ::WideCharToMultiByte(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), out.data(), n, nullptr,
                              nullptr);
    return out;
}

// A failed file operation of a save: Xerces' I/O exception and a
// std::system_error with the Windows error code.
class SaveError final : public XMLPlatformUtilsException, public std::system_error {
public:
    SaveError(XMLExcepts::Codes code, const std::string& text, const std::string& path, DWORD err)
        : XMLPlatformUtilsException(__FILE__, __LINE__, code,
                                    (path + " (" + std::system_category().message(static_cast<int>(err)) + ")").c_str(),
                                    nullptr, nullptr, nullptr, XMLPlatformUtils::fgMemoryManager),
          std::system_error(static_cast<int>(err), std::system_category(),
                            "ZORVMiXMLWriter::Save: " + text + " '" + path + "'")
    {
    }
};

[[noreturn]] void throwIo(XMLExcepts::Codes code, const char* text, const std::wstring& path, DWORD err)
{
    throw SaveError(code, text, utf8Of(path), err);
}

// Sole owner of a file handle; copying is deleted because two owners would close it twice.
// INVALID_HANDLE_VALUE marks the empty state, which is also what CreateFileW returns on failure,
// so its result can be stored unchecked and tested with valid().
class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE h) : m_h(h) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { close(); }
    HANDLE get() const { return m_h; }
    bool valid() const { return m_h != INVALID_HANDLE_VALUE; }
    void reset(HANDLE h)
    {
        close();
        m_h = h;
    }
    // Reports CloseHandle's result, or TRUE when nothing is open. The member is cleared even after
    // a failure, so the destructor never closes the same handle again.
    BOOL close()
    {
        BOOL ok = TRUE;
        if (m_h != INVALID_HANDLE_VALUE)
            ok = ::CloseHandle(m_h);
        m_h = INVALID_HANDLE_VALUE;
        return ok;
    }

private:
    HANDLE m_h = INVALID_HANDLE_VALUE;
};

// A format target on a file handle; the first error is kept (and thrown for
// Xerces' serializer, as the POSIX save does).
enum class OnWriteError { Throw, Keep };

// Collects output in a 64 KiB buffer. The first error sticks: later input is dropped, and check()
// can still report it. The path is held by reference and must outlive the target. The destructor
// does not flush, so the caller must.
class HandleTarget final : public XMLFormatTarget {
public:
    HandleTarget(HANDLE h, const std::wstring& path, OnWriteError onError)
        : m_h(h), m_path(path), m_throws(onError == OnWriteError::Throw)
    {
    }
    void writeChars(const XMLByte* const bytes, const XMLSize_t count, XMLFormatter* const) override
    {
        if (m_error != 0)
            return;
        // With 65,000 bytes held, 536 are free: a 1,000-byte piece first drains the buffer, then
        // is copied to its start. A piece larger than the whole buffer goes straight to the file,
        // after the drain so that order is kept.
        if (count > sizeof m_buffer - m_used) {
            drain();
            if (count > sizeof m_buffer) {
                write(bytes, count);
                return;
            }
        }
        std::memcpy(m_buffer + m_used, bytes, count);
        m_used += count;
    }
    void flush() override { drain(); }
    void check() const
    {
        if (m_error != 0)
            throwIo(XMLExcepts::File_CouldNotWriteToFile, "cannot write", m_path, m_error);
    }

private:
    void drain()
    {
        if (m_used != 0 && m_error == 0)
            write(m_buffer, m_used);
        m_used = 0;
    }
    void write(const XMLByte* p, std::size_t n)
    {
        while (n > 0 && m_error == 0) {
            // WriteFile takes a 32-bit count, so a request is capped at 1 GiB; the loop also
            // carries on after a partial write.
            const DWORD chunk = n > (1u << 30) ? (1u << 30) : static_cast<DWORD>(n);
            DWORD done = 0;
            // A write that succeeds with zero bytes counts as an error, otherwise the loop could
            // spin forever. The fallback code keeps m_error nonzero when Windows supplies none.
            if (!::WriteFile(m_h, p, chunk, &done, nullptr) || done == 0)
                m_error = ::GetLastError() != 0 ? ::GetLastError() : ERROR_WRITE_FAULT;
            p += done;
            n -= done;
        }
        if (m_error != 0 && m_throws)
            throwIo(XMLExcepts::File_CouldNotWriteToFile, "cannot write", m_path, m_error);
    }

    HANDLE m_h;
    const std::wstring& m_path;
    bool m_throws;
    DWORD m_error = 0;
    std::size_t m_used = 0;
    XMLByte m_buffer[64 * 1024];
};

struct SerializerDeleter {
    void operator()(DOMLSSerializer* s) const { s->release(); }
};
struct OutputDeleter {
    void operator()(DOMLSOutput* o) const { o->release(); }
};

// SetEndOfFile cuts at the current position, so the rewind must come first.
void emptyFile(HANDLE h, const std::wstring& path)
{
    LARGE_INTEGER zero {};
    if (!::SetFilePointerEx(h, zero, nullptr, FILE_BEGIN) || !::SetEndOfFile(h))
        throwIo(XMLExcepts::File_CouldNotWriteToFile, "cannot empty the new file for", path, ::GetLastError());
}

// Tries writePrettyXml first and, if it returns false, starts over with Xerces' own serializer.
void serialize(DOMImplementation* impl, DOMDocument* doc, HANDLE h, const std::wstring& path)
{
    {
        HandleTarget out(h, path, OnWriteError::Keep);
        bool written = false;
        try {
            written = writePrettyXml(doc, out);
        } catch (const DOMLSException&) {
            // A recorded write error takes precedence over the serializer's exception, since it
            // names the actual cause.
            out.check();
            throw;
        }
        if (written) {
            // In Keep mode the final flush only records a failure, so check() has to follow it.
            out.flush();
            out.check();
            return;
        }
    }
    // The declined attempt may already have drained bytes into the file; without this they would
    // precede the second output.
    emptyFile(h, path);
    HandleTarget out(h, path, OnWriteError::Throw);
    std::unique_ptr<DOMLSSerializer, SerializerDeleter> serializer(
        static_cast<DOMImplementationLS*>(impl)->createLSSerializer(XMLPlatformUtils::fgMemoryManager));
    DOMConfiguration* config = serializer->getDomConfig();
    if (config->canSetParameter(XMLUni::fgDOMWRTFormatPrettyPrint, true))
        config->setParameter(XMLUni::fgDOMWRTFormatPrettyPrint, true);
    std::unique_ptr<DOMLSOutput, OutputDeleter> output(
        static_cast<DOMImplementationLS*>(impl)->createLSOutput(XMLPlatformUtils::fgMemoryManager));
    output->setByteStream(&out);
    const bool ok = serializer->write(doc, output.get());
    // Catches an error the serializer swallowed; flush() alone would skip writing after an error
    // and report nothing.
    out.check();
    out.flush();
    if (!ok)
        throw DOMLSException(DOMLSException::SERIALIZE_ERR, XMLDOMMsg::Writer_NotRepresentChar,
                             XMLPlatformUtils::fgMemoryManager);
}

// Keeps the trailing separator so a file name can be appended directly: "C:\out\a.xml" gives
// "C:\out\", and a bare "a.xml" gives an empty prefix, meaning the current directory.
std::wstring directoryOf(const std::wstring& path)
{
    const std::size_t slash = path.find_last_of(L"\\/");
    if (slash == std::wstring::npos)
        return std::wstring();
    return path.substr(0, slash + 1);
}

void save(DOMImplementation* impl, DOMDocument* doc, const std::wstring& path)
{
    if (path.empty())
        throwIo(XMLExcepts::File_CouldNotOpenFile, "cannot open", path, ERROR_PATH_NOT_FOUND);
    // The file calls stop at the first NUL, so such a path would silently name a different,
    // shorter one.
    if (path.find(L'\0') != std::wstring::npos)
        throwIo(XMLExcepts::File_CouldNotOpenFile, "cannot open", path, ERROR_INVALID_NAME);
    // Comes before any file is created, so a refusal here leaves nothing to remove.
    requireSavableDepth(doc);

    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        throwIo(XMLExcepts::File_CouldNotOpenFile, "cannot open", path, ERROR_ACCESS_DENIED);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        throwIo(XMLExcepts::File_CouldNotOpenFile, "cannot open", path, ERROR_ACCESS_DENIED);

    // A name that no other save picks: the process, a counter of the
    // process's saves and the clock; CREATE_NEW refuses any that exists.
    static std::atomic<unsigned long> saves {0};
    std::wstring temp;
    Handle h;
    for (int attempt = 0; attempt < 100 && !h.valid(); ++attempt) {
        LARGE_INTEGER now {};
        ::QueryPerformanceCounter(&now);
        temp = directoryOf(path) + L".zorv-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
               std::to_wstring(saves.fetch_add(1)) + L"-" + std::to_wstring(now.QuadPart & 0xFFFFFF) + L".tmp";
        h.reset(::CreateFileW(temp.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
        // Only a name collision is worth another attempt. Resetting an empty Handle makes no
        // system call, so GetLastError still belongs to CreateFileW.
        if (!h.valid() && ::GetLastError() != ERROR_FILE_EXISTS && ::GetLastError() != ERROR_ALREADY_EXISTS)
            break;
    }
    if (!h.valid())
        throwIo(XMLExcepts::File_CouldNotOpenFile, "cannot create a temporary file for", path, ::GetLastError());
    bool done = false;
    // Set up only once the file exists, so it can never delete one that this save did not create.
    struct Cleanup {
        const std::wstring& name;
        bool& done;
        ~Cleanup()
        {
            if (!done)
                ::DeleteFileW(name.c_str());
        }
    } cleanup {temp, done};
    try {
        serialize(impl, doc, h.get(), path);
    } catch (...) {
        // Cleanup is declared after h and so is destroyed first; the file was opened without
        // sharing, and deletion needs it closed.
        h.close();
        throw;
    }
    if (!::FlushFileBuffers(h.get()))
        throwIo(XMLExcepts::File_CouldNotWriteToFile, "cannot flush the new file for", path, ::GetLastError());
    // The unshared handle must be closed before the file can be moved.
    if (!h.close())
        throwIo(XMLExcepts::File_CouldNotCloseFile, "cannot close the new file for", path, ::GetLastError());
    if (!::MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        throwIo(XMLExcepts::File_CouldNotWriteToFile, "cannot rename the new file over", path, ::GetLastError());
    done = true;
}

// Invalid UTF-8 is refused rather than replaced, since substituted characters would name another
// file. The error carries an empty path because there is no wide form to show.
std::wstring wideFromUtf8(const std::string& utf8)
{
    if (utf8.empty())
        return std::wstring();
    const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                                        nullptr, 0);
    if (n <= 0)
        throwIo(XMLExcepts::File_CouldNotOpenFile, "cannot open a path that is not UTF-8:", std::wstring(),
                ::GetLastError());
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

} // namespace

void ZORVMiXMLWriter::Save(const std::string& utf8Path) { save(m_implementation, m_document, wideFromUtf8(utf8Path)); }

void ZORVMiXMLWriter::Save(const std::wstring& path) { save(m_implementation, m_document, path); }

void ZORVMiXMLWriter::Save(wchar_t* path)
{
    // Must precede the std::wstring construction, which is undefined for a null pointer.
    requireNonNull(path, "Save", "path");
    save(m_implementation, m_document, std::wstring(path));
}
