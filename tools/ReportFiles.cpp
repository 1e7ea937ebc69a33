// SPDX-License-Identifier: Apache-2.0
#include "ReportFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include <fcntl.h>
#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "NativePath.h"

namespace zorv {
namespace check {

namespace {

// A new file, never an existing one or one through a link.
int createNew(const std::string& path)
{
#if defined(_WIN32)
    // Binary, so that the bytes are those written; Windows follows no
    // symbolic link that an ordinary user could plant in a folder.
    // The wide call: a name in any script, not only the ANSI code page's.
    return ::_wopen(widePath(path).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                    _S_IREAD | _S_IWRITE);
#else
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
#endif
}

// Puts `from` in the place of `to`, replacing it; false with errno set.
bool replace(const std::string& from, const std::string& to)
{
#if defined(_WIN32)
    // rename() of the C runtime refuses an existing target.
    if (::MoveFileExW(widePath(from).c_str(), widePath(to).c_str(), MOVEFILE_REPLACE_EXISTING))
        return true;
    errno = ::GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO;
    return false;
#else
    return ::rename(from.c_str(), to.c_str()) == 0;
#endif
}

// Removes a temporary file of the report.
void removeFile(const std::string& path)
{
#if defined(_WIN32)
    ::_wunlink(widePath(path).c_str());
#else
    ::unlink(path.c_str());
#endif
}

int closeFile(int fd)
{
#if defined(_WIN32)
    return ::_close(fd);
#else
    return ::close(fd);
#endif
}

bool writeAll(int fd, std::string_view text)
{
    std::size_t done = 0;
    while (done < text.size()) {
#if defined(_WIN32)
        const std::size_t chunk = std::min<std::size_t>(text.size() - done, 1u << 30);
        const int n = ::_write(fd, text.data() + done, static_cast<unsigned>(chunk));
#else
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
#endif
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

ReportFiles::~ReportFiles()
{
    for (const Staged& s : m_staged)
        if (!s.temporary.empty())
            removeFile(s.temporary);
}

bool ReportFiles::stage(const std::string& name, const std::string& text)
{
    return stage(name, [&text](TextWriter& out) { out << text; });
}

bool ReportFiles::stage(const std::string& name, const std::function<void(TextWriter&)>& write)
{
    const std::string final = m_directory + "/" + name;
    std::random_device random;
    // A name of 64 random bits is taken only by a file planted there on
    // purpose; a hundred tries make such a plant fail the report, rather
    // than loop for ever.
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[32];
        const std::uint64_t bits = m_names ? m_names()
                                           : static_cast<std::uint64_t>(random()) << 32 |
                                                 static_cast<std::uint64_t>(random());
        std::snprintf(suffix, sizeof suffix, ".%016llx.tmp", static_cast<unsigned long long>(bits));
        const std::string temporary = m_directory + "/." + name + suffix;
        const int fd = createNew(temporary);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0) {
            m_error = "cannot write " + final + ": " + std::strerror(errno);
            return false;
        }
        m_staged.push_back({temporary, final});
        int writeErrno = 0;
        TextWriter out([fd, &writeErrno](std::string_view text) {
            if (writeAll(fd, text))
                return true;
            writeErrno = errno;
            return false;
        });
        // Closed also when `write` throws; the destructor removes the
        // temporary.
        struct Closer {
            int fd;
            ~Closer()
            {
                if (fd >= 0)
                    closeFile(fd);
            }
        } closer{fd};
        write(out);
        const bool written = out.finish();
        closer.fd = -1;
        if (closeFile(fd) != 0 || !written) {
            m_error = "cannot write " + final + ": " + std::strerror(written ? errno : writeErrno);
            return false;
        }
        return true;
    }
    m_error = "cannot write " + final + ": no unused temporary name";
    return false;
}

bool ReportFiles::commit()
{
    // rename() replaces the name itself: a link planted under a report's
    // name is replaced, never followed.
    for (Staged& s : m_staged) {
        if (!replace(s.temporary, s.final)) {
            m_error = "cannot write " + s.final + ": " + std::strerror(errno);
            return false;
        }
        s.temporary.clear();
    }
    return true;
}

} // namespace check
} // namespace zorv
