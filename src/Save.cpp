// Saving: the document serialized into a temporary file that replaces the
// target only once it is complete and on the disk.

#include "ZORVMiXMLWriter.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/XMLFormatter.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLDOMMsg.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLUni.hpp>

#include "DomSerializer.h"
#include "ElementShapes.h"
#include "FileFaults.h"
#include "TextConversion.h"

XERCES_CPP_NAMESPACE_USE

using namespace zorv::detail;

namespace {

// A failed file operation of a save. It is the XML library's I/O exception,
// as callers of a Xerces-based writer expect, and also a std::system_error
// whose what() says which operation failed on which path and why (Xerces'
// own message for most file errors has no room for either).
class SaveError final : public XMLPlatformUtilsException, public std::system_error {
public:
    SaveError(XMLExcepts::Codes code, const std::string& text, const std::string& path, int err)
        : XMLPlatformUtilsException(__FILE__, __LINE__, code, (path + " (" + std::strerror(err) + ")").c_str(),
                                    nullptr, nullptr, nullptr, XMLPlatformUtils::fgMemoryManager),
          std::system_error(err, std::generic_category(), "ZORVMiXMLWriter::Save: " + text + " '" + path + "'")
    {
    }
};

[[noreturn]] void throwIo(XMLExcepts::Codes code, const char* text, const std::string& path, int err)
{
    throw SaveError(code, text, path, err);
}

std::atomic<zorv::detail::FileFaultHook> g_fileFaultHook{nullptr};

// The errno value with which the test seam fails operation `name`; 0 (run
// it) when no hook is installed or the hook lets it run.
int injectedFault(const char* name)
{
    const zorv::detail::FileFaultHook hook = g_fileFaultHook.load(std::memory_order_relaxed);
    return hook != nullptr ? hook(name) : 0;
}

// Runs one file operation of a save, unless the test seam fails it: then it
// returns -1 with errno set, as the failed system call would.
template <class Op>
auto fileOp(const char* name, Op&& op) -> decltype(op())
{
    if (const int err = injectedFault(name)) {
        errno = err;
        return -1;
    }
    return op();
}

// close() releases the descriptor even when it reports an error, so a failed
// close from the seam still closes.
int closeOp(const char* name, int fd)
{
    const int err = injectedFault(name);
    const int closed = ::close(fd);
    if (err != 0) {
        errno = err;
        return -1;
    }
    return closed;
}

// A format target on a file descriptor that checks every write. The
// serializer cannot be trusted to pass on an exception thrown from here, so
// the first error is also kept and looked at once the serializer returns.
class CheckedFileTarget final : public XMLFormatTarget {
public:
    CheckedFileTarget(int fd, const std::string& path) : m_fd(fd), m_path(path) {}

    void writeChars(const XMLByte* const bytes, const XMLSize_t count, XMLFormatter* const) override
    {
        // The formatter hands over most of the document a byte or two at a
        // time (brackets, quotes, blanks): those go straight into the buffer.
        if (count - 1 < 2 && m_used + 2 <= sizeof m_buffer && m_error == 0) {  // count is 1 or 2
            m_buffer[m_used] = bytes[0];
            if (count == 2)
                m_buffer[m_used + 1] = bytes[1];
            m_used += count;
            return;
        }
        if (m_error != 0)
            return;
        if (count > sizeof m_buffer - m_used) {
            drain();
            if (count > sizeof m_buffer) {
                writeAll(bytes, count);
                return;
            }
        }
        std::memcpy(m_buffer + m_used, bytes, count);
        m_used += count;
    }

    void flush() override { drain(); }

    // Throws the first write error, if any.
    void check() const
    {
        if (m_error != 0)
            throwIo(XMLExcepts::File_CouldNotWriteToFile, "cannot write", m_path, m_error);
    }

private:
    void drain()
    {
        if (m_used != 0 && m_error == 0)
            writeAll(m_buffer, m_used);
        m_used = 0;
    }

    void writeAll(const XMLByte* p, std::size_t n)
    {
        while (n > 0 && m_error == 0) {
            const ssize_t w = fileOp("write", [&] { return ::write(m_fd, p, n); });
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                m_error = errno;
            } else if (w == 0) {
                m_error = EIO;
            } else {
                p += w;
                n -= static_cast<std::size_t>(w);
                m_written += static_cast<std::size_t>(w);
            }
        }
        if (m_error != 0)
            throwIo(XMLExcepts::File_CouldNotWriteToFile, "cannot write", m_path, m_error);
        startWriteback();
    }

    // Every megabyte, asks the kernel to start writing the file's new
    // pages to the disk, so that the disk works while the serializer does and
    // the fsync that ends the save finds little left to write. Only a hint:
    // where it cannot be given (a pipe) it is not tried again.
    void startWriteback()
    {
#if defined(SYNC_FILE_RANGE_WRITE)
        constexpr std::size_t kChunk = 1 << 20;
        if (!m_writeback || m_written - m_writebackFrom < kChunk)
            return;
        if (fileOp("write-back", [&] {
                return ::sync_file_range(m_fd, static_cast<off_t>(m_writebackFrom),
                                         static_cast<off_t>(m_written - m_writebackFrom), SYNC_FILE_RANGE_WRITE);
            }) != 0)
            m_writeback = false;
        m_writebackFrom = m_written;
#endif
    }

    int m_fd;
    const std::string& m_path;
    int m_error = 0;
    std::size_t m_used = 0;
    std::size_t m_written = 0;
    std::size_t m_writebackFrom = 0;
    bool m_writeback = true;
    XMLByte m_buffer[64 * 1024];
};

// Follows a chain of symbolic links to the path that a write should replace.
// A dangling link resolves to where it points, so the save creates that file.
std::string resolveLinks(std::string path)
{
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        std::vector<char> target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n < 0)
            return path;
        std::string next(target.data(), static_cast<std::size_t>(n));
        if (next.empty() || next[0] != '/') {
            const std::size_t slash = path.rfind('/');
            next = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + next;
        }
        path = std::move(next);
    }
    throwIo(XMLExcepts::File_CouldNotOpenFile, "too many symbolic links in", path, ELOOP);
}

std::string directoryOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

// Opens a new temporary file beside `target`. Mode 0666 lets the umask decide,
// as for any newly created file.
int openTemporary(const std::string& target, std::string& tempPath)
{
    const std::size_t slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    std::random_device rd;
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = dir + "." + base + ".tmp";
        unsigned long bits = (static_cast<unsigned long>(rd()) << 16) ^ rd();
        for (int i = 0; i < 8; ++i, bits /= 36)
            name += digits[bits % 36];
        const int fd = fileOp("create", [&] { return ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666); });
        if (fd >= 0) {
            tempPath = std::move(name);
            return fd;
        }
        if (errno != EEXIST)
            throwIo(XMLExcepts::File_CouldNotOpenFile, "cannot create a temporary file beside", target, errno);
    }
    throwIo(XMLExcepts::File_CouldNotOpenFile, "cannot create a temporary file beside", target, EEXIST);
}

struct SerializerDeleter {
    void operator()(DOMLSSerializer* s) const { s->release(); }
};
struct OutputDeleter {
    void operator()(DOMLSOutput* o) const { o->release(); }
};
struct XmlCharDeleter {
    void operator()(char* p) const { XMLString::release(&p, XMLPlatformUtils::fgMemoryManager); }
};

// Serializes `doc`, pretty-printed, into `target`; throws on any failure.
void serialize(DOMImplementation* impl, DOMDocument* doc, CheckedFileTarget& target)
{
    // The library's own serializer writes the same bytes several times
    // faster; it declines any document it cannot write exactly.
    if (writePrettyXml(doc, target)) {
        target.check();
        target.flush();
        return;
    }
    std::unique_ptr<DOMLSSerializer, SerializerDeleter> serializer(
        static_cast<DOMImplementationLS*>(impl)->createLSSerializer(XMLPlatformUtils::fgMemoryManager));
    DOMConfiguration* config = serializer->getDomConfig();
    if (config->canSetParameter(XMLUni::fgDOMWRTFormatPrettyPrint, true))
        config->setParameter(XMLUni::fgDOMWRTFormatPrettyPrint, true);
    std::unique_ptr<DOMLSOutput, OutputDeleter> output(
        static_cast<DOMImplementationLS*>(impl)->createLSOutput(XMLPlatformUtils::fgMemoryManager));
    output->setByteStream(&target);
    const bool ok = serializer->write(doc, output.get());
    target.check();
    target.flush();
    if (!ok)
        throw DOMLSException(DOMLSException::SERIALIZE_ERR, XMLDOMMsg::Writer_NotRepresentChar,
                             XMLPlatformUtils::fgMemoryManager);
}

} // namespace

void ZORVMiXMLWriter::Save(const std::wstring& path) { Save(const_cast<wchar_t*>(path.c_str())); }

void ZORVMiXMLWriter::Save(wchar_t* path)
{
    requireNonNull(path, "Save", "path");
    // The path reaches the file system as the XML library itself would pass
    // it: UTF-16, then its own transcoding.
    const ZORVString widePath(path);
    const Utf16 utf16Path(widePath);
    std::unique_ptr<char, XmlCharDeleter> bytes(XMLString::transcode(utf16Path.c_str(), XMLPlatformUtils::fgMemoryManager));
    const std::string given(bytes.get());
    if (given.empty())
        throwIo(XMLExcepts::File_CouldNotOpenFile, "cannot open", given, ENOENT);

    const std::string target = resolveLinks(given);
    struct stat existing;
    const bool exists = ::stat(target.c_str(), &existing) == 0;

    if (exists && !S_ISREG(existing.st_mode)) {
        // A FIFO, a terminal, /dev/stdout: there is nothing to rename over, so
        // write in place.
        const int fd = fileOp("open", [&] { return ::open(target.c_str(), O_WRONLY | O_CLOEXEC); });
        if (fd < 0)
            throwIo(XMLExcepts::File_CouldNotOpenFile, "cannot open", given, errno);
        try {
            CheckedFileTarget out(fd, given);
            serialize(m_implementation, m_document, out);
        } catch (...) {
            ::close(fd);
            throw;
        }
        if (closeOp("close", fd) != 0 && errno != EINTR)
            throwIo(XMLExcepts::File_CouldNotCloseFile, "cannot close", given, errno);
        return;
    }

    std::string tempPath;
    int fd = openTemporary(target, tempPath);
    try {
        if (exists) {
            // Keep what the replaced file had: its owner (where permitted)
            // and its permission bits.
            if (fileOp("chown", [&] { return ::fchown(fd, existing.st_uid, existing.st_gid); }) != 0) {
                // Not permitted for an ordinary user; the file then belongs
                // to whoever saves it, as with any editor's save.
            }
            if (fileOp("chmod", [&] { return ::fchmod(fd, existing.st_mode & 07777); }) != 0)
                throwIo(XMLExcepts::File_CouldNotWriteToFile, "cannot give the file's permissions to the new file for",
                        given, errno);
        }
        CheckedFileTarget out(fd, given);
        serialize(m_implementation, m_document, out);
        if (fileOp("fsync", [&] { return ::fsync(fd); }) != 0)
            throwIo(XMLExcepts::File_CouldNotWriteToFile, "cannot fsync the new file for", given, errno);
        const int closed = closeOp("close", fd);
        fd = -1;  // closed even when close reports an error
        if (closed != 0 && errno != EINTR)
            throwIo(XMLExcepts::File_CouldNotCloseFile, "cannot close the new file for", given, errno);
        if (fileOp("rename", [&] { return ::rename(tempPath.c_str(), target.c_str()); }) != 0)
            throwIo(XMLExcepts::File_CouldNotWriteToFile, "cannot rename the new file over", given, errno);
    } catch (...) {
        if (fd >= 0)
            ::close(fd);
        // Should this fail too, the temporary stays: nothing more can be done.
        (void)fileOp("unlink", [&] { return ::unlink(tempPath.c_str()); });
        throw;
    }
    // Make the rename itself durable. The file is in place by now, so a
    // failure here is not reported: the save did replace the file.
    const int dirFd = fileOp("open directory",
                             [&] { return ::open(directoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (dirFd >= 0) {
        (void)fileOp("fsync directory", [&] { return ::fsync(dirFd); });
        (void)closeOp("close directory", dirFd);
    }
}

void zorv::detail::setFileFaultHook(FileFaultHook hook) noexcept { g_fileFaultHook.store(hook); }
