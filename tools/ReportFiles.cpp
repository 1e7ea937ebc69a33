// SPDX-License-Identifier: Apache-2.0
#include "ReportFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include <fcntl.h>
#include <unistd.h>

namespace zorv {
namespace check {

namespace {

bool writeAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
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
            ::unlink(s.temporary.c_str());
}

bool ReportFiles::stage(const std::string& name, const std::string& text)
{
    const std::string final = m_directory + "/" + name;
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".%016llx.tmp", static_cast<unsigned long long>(random()) << 32 | random());
        const std::string temporary = m_directory + "/." + name + suffix;
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0) {
            m_error = "cannot write " + final + ": " + std::strerror(errno);
            return false;
        }
        m_staged.push_back({temporary, final});
        const bool written = writeAll(fd, text);
        const int writeErrno = errno;
        if (::close(fd) != 0 || !written) {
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
        if (::rename(s.temporary.c_str(), s.final.c_str()) != 0) {
            m_error = "cannot write " + s.final + ": " + std::strerror(errno);
            return false;
        }
        s.temporary.clear();
    }
    return true;
}

} // namespace check
} // namespace zorv
