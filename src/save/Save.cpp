// SPDX-License-Identifier: Apache-2.0
// Saving: the writer's Save and how the files of this folder fit.
//
// What a save promises its caller is written once, in the comment on Save in
// ZORVMiXMLWriter.h, and how it is done in docs/saving.md; the files of this
// folder carry it out: the document into a temporary first, then the target
// given the new content in one of four ways (Save.h, Way).
//
// Platform-neutral:
//   Save.cpp          this file: the three Save overloads, the path's checks
//   Save.h            Way, Document, and saveToPath, which each platform provides
//   Serialize.*       the document into a TemporarySink: the own serializer,
//                     else Xerces' on a stack sized for the depth (the
//                     platform provides runOnStackOf)
//   CheckedTarget.*   the format target both serializers write into; keeps the
//                     first write error of the platform's ByteSink
//   SaveError.*       the exception of a failed save: Xerces' I/O exception and
//                     a std::system_error with the system's error code, its
//                     message saying what the file at the path is now (Left)
//   (src/DocumentDepth.h, shared with the library's own serializer: the depth
//   limit, the measurement and the refusal)
//   FileFaults.h      the seam through which tests fail file operations
//
// POSIX, in posix/ (each file one concern; the build takes the folder of
// its platform):
//   posix/Plan.*        looks at the target and returns a Plan: its Way and
//                       what it found (the resolved destination, its status)
//   posix/Destination.* resolves the path with descriptors as the kernel's
//                       protected_symlinks/protected_regular rules would
//   posix/Temporary.*   the temporary (unnamed where possible, else named
//                       0600 with O_EXCL) and the backup of a write in place
//   posix/Metadata.*    owner, mode, extended attributes and ACLs
//   posix/File.*        descriptors, complete writes, the temporary's sink,
//                       locks, the serializer's own thread
//   posix/Ways.cpp      saveToPath: the plan carried out, one function a Way
//
// Windows, in windows/:
//   windows/Plan.*      the plan: a device name, several hard links, read-only
//                       refused; the \\?\ form of a long path
//   windows/File.*      handles, Windows errors, the temporary and its sink,
//                       the bounded retry of a sharing violation, the seam for
//                       Win32 calls, the serializer's own thread
//   windows/Metadata.*  attributes, the owner and the DACL
//   windows/Ways.cpp    saveToPath and saveToWidePath, one function a Way
//   windows/Win32.h     <windows.h> as the save includes it

#include "ZORVMiXMLWriter.h"

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <system_error>

#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLString.hpp>

#include "Errors.h"
#include "NullArgument.h"
#include "Save.h"
#include "SaveError.h"
#include "TextConversion.h"
#include "unicode/Utf.h"

XERCES_CPP_NAMESPACE_USE

using namespace zorv::detail;

namespace {

struct XmlCharDeleter {
    void operator()(char* p) const { XMLString::release(&p, XMLPlatformUtils::fgMemoryManager); }
};

void save(const zorv::save::Document& document, const std::string& path, const char* operation)
{
#if !defined(_WIN32) // Windows' saveToWidePath checks these itself, with Windows error codes
    // A path the system cannot take is refused before anything is created:
    // one with a NUL in it would name a shorter path.
    if (path.empty())
        zorv::save::throwSaveError(XMLExcepts::File_CouldNotOpenFile, "cannot open", path,
                                   std::error_code(ENOENT, std::generic_category()));
    if (path.find('\0') != std::string::npos)
        zorv::save::throwSaveError(XMLExcepts::File_CouldNotOpenFile, "cannot open", path,
                                   std::error_code(EINVAL, std::generic_category()));
#endif
    try {
        zorv::save::saveToPath(document, path);
    } catch (...) {
        rethrowSaveInFamily(operation, path);
    }
}

void save(DOMImplementation* implementation, DOMDocument* document, const std::string& path)
{
    save({implementation, document}, path, "ZORVMiXMLWriter::Save");
}

#if !defined(_WIN32)
// A wide path must hold text: a lone surrogate, which no UTF-8 file name
// can hold and Xerces' transcoder would make U+FFFD of (naming another
// file), is refused with EILSEQ before anything is created.
void requireText(const XMLCh* utf16Path, const char* bytes)
{
    for (std::size_t i = 0; utf16Path[i] != 0;)
        if (zorv::utf::isSurrogate(zorv::utf::nextCodePoint(utf16Path, SIZE_MAX, i)))
            zorv::save::throwSaveError(XMLExcepts::File_CouldNotOpenFile, "cannot open", bytes,
                                       std::error_code(EILSEQ, std::generic_category()));
}
#endif

} // namespace

void ZORVMiXMLWriter::Save(const std::string& utf8Path) { save(m_implementation, m_document, utf8Path); }

void zorv::save::saveContent(const ContentWriter& content, const std::string& path, const char* operation)
{
    ::save(Document{nullptr, nullptr, &content}, path, operation);
}

#if defined(_WIN32)
namespace {

// Windows: a UTF-16 path goes to the wide file APIs as it is; the messages
// name it in UTF-8.
void saveWide(DOMImplementation* implementation, DOMDocument* document, const std::wstring& path)
{
    try {
        zorv::save::saveToWidePath({implementation, document}, path);
    } catch (...) {
        rethrowSaveInFamily("ZORVMiXMLWriter::Save", zorv::save::utf8Of(path));
    }
}

} // namespace

void ZORVMiXMLWriter::Save(const std::wstring& path) { saveWide(m_implementation, m_document, path); }

void ZORVMiXMLWriter::Save(wchar_t* path)
{
    requireNonNull(path, "Save", "path");
    saveWide(m_implementation, m_document, std::wstring(path));
}
#else
void ZORVMiXMLWriter::Save(const std::wstring& path)
{
    if (const std::size_t nul = path.find(L'\0'); nul != std::wstring::npos) {
        // The part before the NUL names the path in the message.
        const std::wstring before = path.substr(0, nul);
        const ZORVString widePath(const_cast<wchar_t*>(before.c_str()));
        const Utf16Text utf16Path(widePath);
        std::unique_ptr<char, XmlCharDeleter> bytes(
            XMLString::transcode(utf16Path.c_str(), XMLPlatformUtils::fgMemoryManager));
        zorv::save::throwSaveError(XMLExcepts::File_CouldNotOpenFile, "cannot open", bytes.get(),
                                   std::error_code(EINVAL, std::generic_category()));
    }
    Save(const_cast<wchar_t*>(path.c_str()));
}

void ZORVMiXMLWriter::Save(wchar_t* path)
{
    requireNonNull(path, "Save", "path");
    // The path reaches the file system as the XML library itself would pass
    // it: UTF-16, then its own transcoding.
    const ZORVString widePath(path);
    const Utf16Text utf16Path(widePath);
    std::unique_ptr<char, XmlCharDeleter> bytes(
        XMLString::transcode(utf16Path.c_str(), XMLPlatformUtils::fgMemoryManager));
    requireText(utf16Path.c_str(), bytes.get());
    save(m_implementation, m_document, std::string(bytes.get()));
}
#endif
