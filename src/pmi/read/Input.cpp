// SPDX-License-Identifier: Apache-2.0
#include "pmi/read/Input.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <poll.h>
#include <unistd.h>
#endif

#include "Pmi.h"

// Opens a path as a descriptor that can be read at once, or throws Error, and feeds bytes from it
// or from memory to the XML parser. Each chunk goes through the byte check in the shared
// InputState, and the parser gets only what the check passes. Once cutOff is set, here or by the
// parse's handler, further reads report end of input, so a refusal ends the parse without an
// exception crossing Xerces.
XERCES_CPP_NAMESPACE_USE

namespace zorv {
namespace pmi {
namespace reading {

namespace {

// The path for a message: quoted, control characters (U+0000 among them) as
// \xNN.
std::string quoted(const std::string& path)
{
    std::string out = "'";
    for (const char c : path) {
        // A plain char may be signed: a UTF-8 byte such as 0xC3 would then be negative and be
        // escaped as if below 0x20.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) {
            static const char hex[] = "0123456789ABCDEF";
            out += "\\x";
            // High digit first: 0x1B gives hex[1] and hex[11], so \x1B.
            out += hex[u >> 4];
            out += hex[u & 15];
        } else {
            out += c;
        }
    }
    return out + "'";
}

[[noreturn]] void refuse(const char* operation, const std::string& path, const std::string& why)
{
    throw Error(std::string(operation) + ": cannot open " + quoted(path) + ": " + why, 0, 0);
}

#ifdef _WIN32
std::wstring widePath(const char* operation, const std::string& path)
{
    // The conversion fails on a length of 0, which would be reported as bad UTF-8; an empty path
    // is left for the open to refuse.
    if (path.empty())
        return std::wstring();
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), static_cast<int>(path.size()),
                                      nullptr, 0);
    if (n <= 0)
        refuse(operation, path, "the path is not UTF-8");
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), static_cast<int>(path.size()), &wide[0], n);
    return wide;
}
#endif

} // namespace

InputFile::InputFile(const char* operation, const std::string& path)
{
    // A path is a C string to the system: what follows a U+0000 would be
    // dropped, and another file read.
    if (path.find('\0') != std::string::npos)
        throw Error(std::string(operation) + ": the path " + quoted(path) +
                        " holds U+0000, which no file name can: nothing was opened",
                    0, 0);
#ifdef _WIN32
    m_fd = _wopen(widePath(operation, path).c_str(), _O_RDONLY | _O_BINARY);
    if (m_fd < 0)
        refuse(operation, path, std::strerror(errno));
    struct _stat64 st;
    if (_fstat64(m_fd, &st) != 0 || (st.st_mode & _S_IFDIR) != 0) {
        const int e = (st.st_mode & _S_IFDIR) != 0 ? EISDIR : errno;
        _close(m_fd);
        m_fd = -1;
        refuse(operation, path, std::strerror(e));
    }
#else
    // Never blocking on open: a FIFO without a writer would wait for one.
    m_fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (m_fd < 0)
        refuse(operation, path, std::strerror(errno));
    struct stat st;
    int problem = 0;
    std::string why;
    if (::fstat(m_fd, &st) != 0) {
        problem = errno;
    } else if (S_ISDIR(st.st_mode)) {
        // A directory opens read-only without error, so it has to be turned away here.
        problem = EISDIR;
    } else if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode)) {
        // A pipe, a socket or a character device: read only if there is
        // something to read now (or its end), rather than wait forever.
        pollfd p{m_fd, POLLIN, 0};
        // With a timeout of 0 this only asks, and returns at once.
        const int ready = ::poll(&p, 1, 0);
        if (ready < 0) {
            problem = errno;
        } else if (ready == 0 || (p.revents & (POLLIN | POLLHUP)) == 0) {
            problem = EAGAIN;
            why = "not a regular file, and nothing to read from it now (" + std::string(std::strerror(EAGAIN)) +
                  "): reading would block";
        }
    }
    if (problem == 0) {
        // Reading a stream that has begun may wait for the rest of it.
        const int flags = ::fcntl(m_fd, F_GETFL);
        if (flags == -1 || ::fcntl(m_fd, F_SETFL, flags & ~O_NONBLOCK) == -1)
            problem = errno;
    }
    // A constructor that throws runs no destructor, so the descriptor is closed here; the error
    // was saved first because close may change errno.
    if (problem != 0) {
        ::close(m_fd);
        m_fd = -1;
        refuse(operation, path, why.empty() ? std::string(std::strerror(problem)) : why);
    }
#endif
}

InputFile::~InputFile()
{
    if (m_fd >= 0) {
#ifdef _WIN32
        _close(m_fd);
#else
        ::close(m_fd);
#endif
    }
}

long long InputFile::read(unsigned char* buffer, std::size_t max) const
{
    // At most 1073741824 bytes a call, which fits the unsigned count and int result of _read; a
    // larger request just gets a short read.
    max = std::min<std::size_t>(max, 1u << 30);
    for (;;) {
#ifdef _WIN32
        const int n = _read(m_fd, buffer, static_cast<unsigned>(max));
#else
        const ssize_t n = ::read(m_fd, buffer, max);
#endif
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

XMLSize_t Stream::readBytes(XMLByte* const buffer, const XMLSize_t max)
{
    if (m_state.cutOff)
        return 0;
    std::size_t n = 0;
    if (m_file == nullptr) {
        // m_pos counts only bytes passed on, so it stays within the memory and the subtraction
        // cannot wrap; at the end n is 0.
        n = static_cast<std::size_t>(std::min<std::uint64_t>(max, m_memory.size() - m_pos));
        std::memcpy(buffer, m_memory.data() + m_pos, n);
    } else {
        const long long got = m_file->read(buffer, max);
        if (got < 0) {
            // Never left at 0, since parse() recognises a failed read by a non-zero readErrno.
            m_state.readErrno = errno != 0 ? errno : EIO;
            m_state.cutOff = true;
            return 0;
        }
        n = static_cast<std::size_t>(got);
    }
    // The scan also runs on the final empty read, and a fault may stand even when all n bytes
    // pass, hence both tests. If 100 of 4096 bytes pass, the parser gets those 100 and the next
    // call returns 0.
    const std::size_t pass = m_state.check.scan(buffer, n);
    if (pass < n || m_state.check.fault() != ByteCheck::Fault::None)
        m_state.cutOff = true;
    m_pos += pass;
    return pass;
}

} // namespace reading
} // namespace pmi
} // namespace zorv
