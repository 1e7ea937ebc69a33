// SPDX-License-Identifier: Apache-2.0
// Saving. The document is always written whole into a temporary file and
// synced to the disk first, so that a text XML cannot carry, a full disk or a
// file-size limit are found before the target is touched. Then, by target:
//   - a regular file with one link, or a new file: the temporary is renamed
//     over it (carrying owner, extended attributes, ACLs and mode bits);
//   - a regular file that a rename would split from its other names, or that
//     its directory will not let a rename replace: copied into it in place;
//   - a path naming a descriptor (/dev/stdout, /dev/fd/N, ...): copied into
//     that descriptor at its current position;
//   - any other existing target (a FIFO, a device): copied into it in place.

#include "ZORVMiXMLWriter.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/XMLFormatter.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLDOMMsg.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLUni.hpp>

#include "DocumentDepth.h"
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

// close() releases the descriptor even when it reports an error, so the
// seam's failure comes after the real close.
int closeFd(const char* name, int fd)
{
    const int closed = ::close(fd);
    return ZORV_FILE_OP(name, closed);
}

// Writes all `n` bytes to `fd`; 0, or the errno value of the failure.
int writeAll(const char* name, int fd, const unsigned char* p, std::size_t n)
{
    while (n > 0) {
        const ssize_t w = ZORV_FILE_OP(name, ::write(fd, p, n));
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (w == 0)
            return EIO;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return 0;
}

// A format target on a file descriptor that checks every write. The first
// error is kept, and the writes after it are dropped. For Xerces' serializer
// it is also thrown, so that the serializer stops there; that serializer
// cannot be trusted to pass on an exception thrown from here, so what is
// kept is looked at once it returns. The library's own serializer is let run
// on (OnWriteError::Keep): only once it has written or declined the whole
// document is it known whether the error counts at all.
enum class OnWriteError { Throw, Keep };

class CheckedFileTarget final : public XMLFormatTarget {
public:
    CheckedFileTarget(int fd, const std::string& path, OnWriteError onError)
        : m_fd(fd), m_path(path), m_throws(onError == OnWriteError::Throw)
    {
    }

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
                write(bytes, count);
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
            write(m_buffer, m_used);
        m_used = 0;
    }

    void write(const XMLByte* p, std::size_t n)
    {
        m_error = writeAll("write", m_fd, p, n);
        if (m_error != 0) {
            if (m_throws)
                throwIo(XMLExcepts::File_CouldNotWriteToFile, "cannot write", m_path, m_error);
            return;
        }
        m_written += n;
        startWriteback();
    }

    // Every megabyte, asks the kernel to start writing the file's new
    // pages to the disk, so that the disk works while the serializer does and
    // the fsync that ends the writing finds little left to do. Only a hint.
    void startWriteback()
    {
#if defined(SYNC_FILE_RANGE_WRITE)
        constexpr std::size_t kChunk = 1 << 20;
        if (!m_writeback || m_written - m_writebackFrom < kChunk)
            return;
        if (ZORV_FILE_OP("write-back",
                         ::sync_file_range(m_fd, static_cast<off_t>(m_writebackFrom),
                                           static_cast<off_t>(m_written - m_writebackFrom),
                                           SYNC_FILE_RANGE_WRITE)) != 0)
            m_writeback = false;
        m_writebackFrom = m_written;
#endif
    }

    int m_fd;
    const std::string& m_path;
    bool m_throws;
    int m_error = 0;
    std::size_t m_used = 0;
    std::size_t m_written = 0;
    std::size_t m_writebackFrom = 0;
    bool m_writeback = true;
    XMLByte m_buffer[64 * 1024];
};

struct SerializerDeleter {
    void operator()(DOMLSSerializer* s) const { s->release(); }
};
struct OutputDeleter {
    void operator()(DOMLSOutput* o) const { o->release(); }
};
struct XmlCharDeleter {
    void operator()(char* p) const { XMLString::release(&p, XMLPlatformUtils::fgMemoryManager); }
};

// ---- Where the save goes ------------------------------------------------------

// The descriptor that `path` names, or -1: /dev/stdin, /dev/stdout,
// /dev/stderr, /dev/fd/N, /proc/self/fd/N, /proc/thread-self/fd/N and
// /proc/<this process>/fd/N. Opening such a path would open the file behind
// the descriptor anew, at its start, or fail for a pipe or a socket; writing
// to the descriptor itself is what a program writing its output does.
int descriptorNamed(const std::string& path)
{
    if (path == "/dev/stdin")
        return 0;
    if (path == "/dev/stdout")
        return 1;
    if (path == "/dev/stderr")
        return 2;
    const char* rest = nullptr;
    char own[32];
    std::snprintf(own, sizeof own, "/proc/%ld/fd/", static_cast<long>(::getpid()));
    for (const char* prefix : {"/dev/fd/", "/proc/self/fd/", "/proc/thread-self/fd/", static_cast<const char*>(own)}) {
        const std::size_t n = std::strlen(prefix);
        if (path.compare(0, n, prefix) == 0) {
            rest = path.c_str() + n;
            break;
        }
    }
    if (rest == nullptr || *rest == '\0')
        return -1;
    long fd = 0;
    for (; *rest != '\0'; ++rest) {
        if (*rest < '0' || *rest > '9' || fd > INT_MAX / 10)
            return -1;
        fd = fd * 10 + (*rest - '0');
    }
    return fd <= INT_MAX ? static_cast<int>(fd) : -1;
}

struct Destination {
    std::string path;    // the file that the save writes, links followed
    int descriptor = -1; // or the descriptor it names
};

// Follows a chain of symbolic links to the path that a write should replace,
// stopping at a path that names a descriptor. A dangling link resolves to
// where it points, so the save creates that file.
Destination resolve(std::string path)
{
    for (int hops = 0; hops < 40; ++hops) {
        if (const int fd = descriptorNamed(path); fd >= 0)
            return {path, fd};
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return {path, -1};
        std::vector<char> target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n < 0)
            return {path, -1};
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

// Errors by which a directory or a rename refuses what a write in place
// would still be allowed to do.
bool refused(int err) { return err == EACCES || err == EPERM || err == EROFS || err == EBUSY; }

// An open directory: read-only, so that it can be synced, or, where reading
// it is not permitted, a path handle that still serves to create and rename
// in it.
class Directory {
public:
    Directory() = default;
    Directory(const Directory&) = delete;
    Directory& operator=(const Directory&) = delete;
    ~Directory()
    {
        if (m_fd >= 0)
            (void)closeFd("close directory", m_fd);
    }

    // 0, or the errno value of the failure.
    int open(const char* path)
    {
        m_fd = ZORV_FILE_OP("open directory", ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (m_fd < 0 && errno == EACCES)
            m_fd = ::open(path, O_PATH | O_DIRECTORY | O_CLOEXEC);
        return m_fd >= 0 ? 0 : errno;
    }

    int fd() const { return m_fd; }

private:
    int m_fd = -1;
};

// The directory for temporaries of the whole system: $TMPDIR, else /tmp.
const char* systemTemporaryDirectory()
{
    const char* dir = ::secure_getenv("TMPDIR");
    return dir != nullptr && dir[0] == '/' ? dir : "/tmp";
}

// A short name that no other save picks: ".zorv-" and ten random letters and
// digits, ".tmp". It fits every name and path limit whatever the target's
// name, since it is used relative to its directory.
void randomName(char (&name)[24])
{
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    unsigned char bytes[10] = {};
    if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        // Without the kernel's random source (never expected) the clock still
        // makes clashes rare, and O_EXCL refuses them.
        timespec now {};
        ::clock_gettime(CLOCK_REALTIME, &now);
        unsigned long long bits = static_cast<unsigned long long>(now.tv_nsec) * 2654435761u ^
                                  static_cast<unsigned long long>(::getpid());
        for (unsigned char& b : bytes)
            b = static_cast<unsigned char>((bits = bits * 6364136223846793005u + 1442695040888963407u) >> 56);
    }
    std::memcpy(name, ".zorv-", 6);
    for (std::size_t i = 0; i < sizeof bytes; ++i)
        name[6 + i] = digits[bytes[i] % 36];
    std::memcpy(name + 16, ".tmp", 5);
}

// The file that the document is written into first. Unnamed (O_TMPFILE)
// where the file system allows it, so that a process killed while it writes
// leaves nothing; it is given a name only just before it is renamed. Removed,
// when named, and closed at destruction.
class Temporary {
public:
    Temporary() = default;
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;
    ~Temporary() { discard(); }

    // Creates it in the directory `dirFd`; 0, or the errno value of the
    // failure.
    int create(int dirFd, mode_t mode)
    {
        m_dirFd = dirFd;
        m_fd = ZORV_FILE_OP("create", ::openat(dirFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode));
        if (m_fd >= 0)
            return 0;
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return errno;
        // A file system without unnamed files: a named one from the start.
        for (int attempt = 0; attempt < 100; ++attempt) {
            randomName(m_name);
            m_fd = ZORV_FILE_OP("create named", ::openat(dirFd, m_name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode));
            if (m_fd >= 0)
                return 0;
            m_name[0] = '\0';
            if (errno != EEXIST)
                return errno;
        }
        return EEXIST;
    }

    // Gives an unnamed temporary a name in its directory; 0, or the errno
    // value of the failure. linkat() through /proc/self/fd works for any
    // user; AT_EMPTY_PATH, where /proc is missing, needs a privilege.
    int link()
    {
        if (m_name[0] != '\0')
            return 0;
        char proc[40];
        std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", m_fd);
        for (int attempt = 0; attempt < 100; ++attempt) {
            randomName(m_name);
            int linked = ZORV_FILE_OP("link", ::linkat(AT_FDCWD, proc, m_dirFd, m_name, AT_SYMLINK_FOLLOW));
            if (linked != 0 && errno == ENOENT)
                linked = ::linkat(m_fd, "", m_dirFd, m_name, AT_EMPTY_PATH);
            if (linked == 0)
                return 0;
            m_name[0] = '\0';
            if (errno != EEXIST)
                return errno;
        }
        return EEXIST;
    }

    // Closes the descriptor; 0, or the errno value of the failure.
    int close()
    {
        const int fd = m_fd;
        m_fd = -1;
        if (closeFd("close", fd) != 0 && errno != EINTR)
            return errno;
        return 0;
    }

    // Opens the named temporary again, for reading; 0 or an errno value.
    int reopen()
    {
        m_fd = ZORV_FILE_OP("reopen", ::openat(m_dirFd, m_name, O_RDONLY | O_CLOEXEC));
        return m_fd >= 0 ? 0 : errno;
    }

    // Its name has become the target's.
    void renamed() { m_name[0] = '\0'; }

    // Empties it and goes back to its start; 0, or the errno value of the
    // failure.
    int empty()
    {
        if (ZORV_FILE_OP("empty", ::ftruncate(m_fd, 0)) != 0)
            return errno;
        if (ZORV_FILE_OP("rewind", ::lseek(m_fd, 0, SEEK_SET)) != 0)
            return errno;
        return 0;
    }

    void discard()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        // Should this fail, the temporary stays: nothing more can be done.
        if (m_name[0] != '\0')
            (void)ZORV_FILE_OP("unlink", ::unlinkat(m_dirFd, m_name, 0));
        m_name[0] = '\0';
    }

    int fd() const { return m_fd; }
    const char* name() const { return m_name; }

private:
    int m_fd = -1;
    int m_dirFd = -1;
    char m_name[24] = {};
};

// Gives the temporary the extended attributes of `from`, POSIX ACLs (the
// "system.posix_acl_access" attribute) included; 0, or the errno value of
// the failure. What an ordinary user may not set (the "security." and
// "trusted." name spaces) is left out where the file system refuses it.
int copyAttributes(const std::string& from, int to)
{
    ssize_t size = ZORV_FILE_OP("list attributes", ::listxattr(from.c_str(), nullptr, 0));
    if (size < 0)
        return errno == ENOTSUP ? 0 : errno;
    if (size == 0)
        return 0;
    std::vector<char> names;
    do {
        names.resize(static_cast<std::size_t>(size));
        size = ZORV_FILE_OP("list attributes", ::listxattr(from.c_str(), names.data(), names.size()));
        if (size < 0 && errno == ERANGE)
            size = ::listxattr(from.c_str(), nullptr, 0);
        else if (size < 0)
            return errno;
        else
            break;
    } while (size > 0);
    std::vector<char> value;
    for (const char* name = names.data(); name < names.data() + size; name += std::strlen(name) + 1) {
        ssize_t length = ZORV_FILE_OP("read attribute", ::getxattr(from.c_str(), name, nullptr, 0));
        while (length >= 0) {
            value.resize(static_cast<std::size_t>(length));
            const ssize_t got = ZORV_FILE_OP("read attribute", ::getxattr(from.c_str(), name, value.data(), value.size()));
            if (got >= 0 || errno != ERANGE) {
                length = got;
                break;
            }
            length = ::getxattr(from.c_str(), name, nullptr, 0);
        }
        if (length < 0) {
            if (errno == ENODATA)  // removed meanwhile
                continue;
            return errno;
        }
        if (ZORV_FILE_OP("write attribute", ::fsetxattr(to, name, value.data(), static_cast<std::size_t>(length), 0)) != 0) {
            const bool privileged = std::strncmp(name, "security.", 9) == 0 || std::strncmp(name, "trusted.", 8) == 0;
            if (!(privileged && (errno == ENOTSUP || errno == EPERM)))
                return errno;
        }
    }
    return 0;
}

// Copies the temporary into the open target `out` from its start; with
// `regular`, empties the target first and syncs it after. Throws on failure.
void copyInto(int from, int out, bool regular, const std::string& given)
{
    if (regular && ZORV_FILE_OP("truncate", ::ftruncate(out, 0)) != 0)
        throwIo(XMLExcepts::File_CouldNotWriteToFile, "cannot empty", given, errno);
    unsigned char buffer[64 * 1024];
    for (off_t at = 0;;) {
        const ssize_t n = ZORV_FILE_OP("read", ::pread(from, buffer, sizeof buffer, at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throwIo(XMLExcepts::File_CouldNotReadFromFile, "cannot read the new file for", given, errno);
        if (n == 0)
            break;
        if (const int err = writeAll("copy", out, buffer, static_cast<std::size_t>(n)))
            throwIo(XMLExcepts::File_CouldNotWriteToFile, "cannot write", given, err);
        at += n;
    }
    if (regular && ZORV_FILE_OP("fsync target", ::fsync(out)) != 0)
        throwIo(XMLExcepts::File_CouldNotWriteToFile, "cannot fsync", given, errno);
}

// Serializes `doc`, pretty-printed, into the temporary `temp`, empty and at
// its start; throws on any failure. The one place where the document
// becomes bytes.
void serialize(DOMImplementation* impl, DOMDocument* doc, Temporary& temp, const std::string& given)
{
    // The library's own serializer writes the same bytes several times
    // faster. It checks the document as it writes, and declines, part-way,
    // any document it cannot write exactly: all that document gets is then
    // Xerces' serializer's, bytes, exceptions and the write errors alike.
    {
        CheckedFileTarget out(temp.fd(), given, OnWriteError::Keep);
        bool written = false;
        try {
            written = writePrettyXml(doc, out);
        } catch (const DOMLSException&) {
            out.check();  // a write that failed before the character was met comes first
            throw;
        }
        if (written) {
            out.flush();
            out.check();
            return;
        }
    }
    // What it wrote before declining, and any error in writing it, goes.
    if (const int failed = temp.empty())
        throwIo(XMLExcepts::File_CouldNotWriteToFile, "cannot empty the new file for", given, failed);
    CheckedFileTarget out(temp.fd(), given, OnWriteError::Throw);
    std::unique_ptr<DOMLSSerializer, SerializerDeleter> serializer(
        static_cast<DOMImplementationLS*>(impl)->createLSSerializer(XMLPlatformUtils::fgMemoryManager));
    DOMConfiguration* config = serializer->getDomConfig();
    if (config->canSetParameter(XMLUni::fgDOMWRTFormatPrettyPrint, true))
        config->setParameter(XMLUni::fgDOMWRTFormatPrettyPrint, true);
    std::unique_ptr<DOMLSOutput, OutputDeleter> output(
        static_cast<DOMImplementationLS*>(impl)->createLSOutput(XMLPlatformUtils::fgMemoryManager));
    output->setByteStream(&out);
    const bool ok = serializer->write(doc, output.get());
    out.check();
    out.flush();
    if (!ok)
        throw DOMLSException(DOMLSException::SERIALIZE_ERR, XMLDOMMsg::Writer_NotRepresentChar,
                             XMLPlatformUtils::fgMemoryManager);
}

void save(DOMImplementation* impl, DOMDocument* doc, const std::string& given)
{
    if (given.empty())
        throwIo(XMLExcepts::File_CouldNotOpenFile, "cannot open", given, ENOENT);
    requireSavableDepth(doc);

    const Destination dest = resolve(given);
    const std::string& target = dest.path;
    struct stat existing {};
    bool exists = false;
    int descriptorFlags = 0;
    if (dest.descriptor >= 0) {
        descriptorFlags = ZORV_FILE_OP("check descriptor", ::fcntl(dest.descriptor, F_GETFL));
        if (descriptorFlags < 0)
            throwIo(XMLExcepts::File_CouldNotOpenFile, "cannot open", given, errno);
        if ((descriptorFlags & O_ACCMODE) == O_RDONLY)
            throwIo(XMLExcepts::File_CouldNotOpenFile, "cannot open", given, EBADF);
    } else if (::stat(target.c_str(), &existing) == 0) {
        exists = true;
        if (S_ISDIR(existing.st_mode))
            throwIo(XMLExcepts::File_CouldNotOpenFile, "cannot open", given, EISDIR);
        // The plain save's rule: a file the user may not write is not
        // written (root may write anything).
        if (ZORV_FILE_OP("access", ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS)) != 0)
            throwIo(XMLExcepts::File_CouldNotOpenFile, "cannot open", given, errno);
    } else if (errno != ENOENT) {
        throwIo(XMLExcepts::File_CouldNotOpenFile, "cannot open", given, errno);
    }
    const bool regular = exists && S_ISREG(existing.st_mode);
    // Renamed over: a new file, or a regular file with no other name.
    bool byRename = dest.descriptor < 0 && (!exists || (regular && existing.st_nlink == 1));

    // The temporary goes beside the target where its directory takes it,
    // else (for a write in place) into the system's temporary directory.
    Directory dir;
    Directory systemDir;
    Temporary temp;
    int err = dest.descriptor >= 0 ? EACCES : dir.open(directoryOf(target).c_str());
    if (err == 0)
        err = temp.create(dir.fd(), byRename ? 0666 : 0600);
    if (err != 0 && exists && refused(err))
        byRename = false;
    if (err != 0 && !byRename && (dest.descriptor >= 0 || refused(err))) {
        err = systemDir.open(systemTemporaryDirectory());
        if (err == 0)
            err = temp.create(systemDir.fd(), 0600);
    }
    if (err != 0)
        throwIo(XMLExcepts::File_CouldNotOpenFile, "cannot create a temporary file for", given, err);

    if (byRename && exists) {
        // Keep what the replaced file had. Where its owner cannot be kept
        // (an ordinary user saving another user's file), a rename would give
        // the file away: it is written in place instead.
        if (ZORV_FILE_OP("chown", ::fchown(temp.fd(), existing.st_uid, existing.st_gid)) != 0) {
            byRename = false;
        } else {
            if (const int failed = copyAttributes(target, temp.fd()))
                throwIo(XMLExcepts::File_CouldNotWriteToFile,
                        "cannot give the file's extended attributes to the new file for", given, failed);
            if (ZORV_FILE_OP("chmod", ::fchmod(temp.fd(), existing.st_mode & 07777)) != 0)
                throwIo(XMLExcepts::File_CouldNotWriteToFile, "cannot give the file's permissions to the new file for",
                        given, errno);
        }
    }
    serialize(impl, doc, temp, given);
    if (ZORV_FILE_OP("fsync", ::fsync(temp.fd())) != 0)
        throwIo(XMLExcepts::File_CouldNotWriteToFile, "cannot fsync the new file for", given, errno);

    if (byRename) {
        if (const int failed = temp.link())
            throwIo(XMLExcepts::File_CouldNotWriteToFile, "cannot name the new file for", given, failed);
        if (const int failed = temp.close())
            throwIo(XMLExcepts::File_CouldNotCloseFile, "cannot close the new file for", given, failed);
        const std::size_t slash = target.rfind('/');
        const char* base = target.c_str() + (slash == std::string::npos ? 0 : slash + 1);
        if (ZORV_FILE_OP("rename", ::renameat(dir.fd(), temp.name(), dir.fd(), base)) == 0) {
            temp.renamed();
            // Make the rename itself durable. The file is in place by now,
            // so a failure here is not reported: the save did replace it.
            (void)ZORV_FILE_OP("fsync directory", ::fsync(dir.fd()));
            return;
        }
        // A directory that lets a file be created but not this one be
        // replaced (a sticky directory, a file mounted over): in place.
        if (!exists || !refused(errno))
            throwIo(XMLExcepts::File_CouldNotWriteToFile, "cannot rename the new file over", given, errno);
        if (const int failed = temp.reopen())
            throwIo(XMLExcepts::File_CouldNotReadFromFile, "cannot read the new file for", given, failed);
    }

    if (dest.descriptor >= 0) {
        // Whatever the program has buffered for its own output goes first.
        if (dest.descriptor == STDOUT_FILENO)
            std::fflush(stdout);
        else if (dest.descriptor == STDERR_FILENO)
            std::fflush(stderr);
        struct stat st;
        const bool file = ::fstat(dest.descriptor, &st) == 0 && S_ISREG(st.st_mode);
        copyInto(temp.fd(), dest.descriptor, false, given);
        if (file && ZORV_FILE_OP("fsync target", ::fsync(dest.descriptor)) != 0)
            throwIo(XMLExcepts::File_CouldNotWriteToFile, "cannot fsync", given, errno);
        return;
    }

    const int out = ZORV_FILE_OP("open", ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
    if (out < 0)
        throwIo(XMLExcepts::File_CouldNotOpenFile, "cannot open", given, errno);
    try {
        copyInto(temp.fd(), out, regular, given);
    } catch (...) {
        ::close(out);
        throw;
    }
    if (closeFd("close target", out) != 0 && errno != EINTR)
        throwIo(XMLExcepts::File_CouldNotCloseFile, "cannot close", given, errno);
}

} // namespace

void ZORVMiXMLWriter::Save(const std::string& utf8Path) { save(m_implementation, m_document, utf8Path); }

void ZORVMiXMLWriter::Save(const std::wstring& path) { Save(const_cast<wchar_t*>(path.c_str())); }

void ZORVMiXMLWriter::Save(wchar_t* path)
{
    requireNonNull(path, "Save", "path");
    // The path reaches the file system as the XML library itself would pass
    // it: UTF-16, then its own transcoding.
    const ZORVString widePath(path);
    const Utf16 utf16Path(widePath);
    std::unique_ptr<char, XmlCharDeleter> bytes(XMLString::transcode(utf16Path.c_str(), XMLPlatformUtils::fgMemoryManager));
    save(m_implementation, m_document, std::string(bytes.get()));
}
