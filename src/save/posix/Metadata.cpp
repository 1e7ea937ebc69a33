// SPDX-License-Identifier: Apache-2.0
#include "Metadata.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "File.h"
#include "FileFaults.h"

namespace zorv::save::posix {
namespace {

// The attributes of a file open as `fd`: through /proc/self/fd, which
// reaches the very file even from an O_PATH descriptor, else (no /proc) by
// opening its name in its directory for reading, never through a link.
class AttributeSource {
public:
    AttributeSource(int fd, int dirFd, const char* name)
    {
        std::snprintf(m_proc, sizeof m_proc, "/proc/self/fd/%d", fd);
        if (::access(m_proc, F_OK) != 0) {
            m_proc[0] = '\0';
            m_fd.reset(::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        }
    }

    ssize_t list(char* names, std::size_t size) const
    {
        return m_proc[0] != '\0' ? ::listxattr(m_proc, names, size) : ::flistxattr(m_fd.get(), names, size);
    }

    ssize_t get(const char* name, void* value, std::size_t size) const
    {
        return m_proc[0] != '\0' ? ::getxattr(m_proc, name, value, size) : ::fgetxattr(m_fd.get(), name, value, size);
    }

private:
    char m_proc[40];
    Fd m_fd;
};

// Carried by no copy: a write of the file drops them.
constexpr const char* kCapabilities = "security.capability";

// Removes from `to` the attributes it has that `kept` (the names copied,
// each ending in a NUL) does not hold: those its creation gave it, such as
// the access ACL of a directory's default ACL. 0, or an errno value.
int removeOthers(int to, const std::vector<char>& kept)
{
    ssize_t size = ::flistxattr(to, nullptr, 0);
    if (size <= 0)
        return size < 0 && errno != ENOTSUP ? errno : 0;
    std::vector<char> names(static_cast<std::size_t>(size));
    size = ::flistxattr(to, names.data(), names.size());
    if (size < 0)
        return errno;
    for (const char* name = names.data(); name < names.data() + size; name += std::strlen(name) + 1) {
        bool found = false;
        for (const char* k = kept.data(); k < kept.data() + kept.size() && !found; k += std::strlen(k) + 1)
            found = std::strcmp(k, name) == 0 && std::strcmp(name, kCapabilities) != 0;
        if (found)
            continue;
        if (ZORV_FILE_OP("remove attribute", ::fremovexattr(to, name)) != 0 && errno != ENODATA) {
            const bool privileged = std::strncmp(name, "security.", 9) == 0 || std::strncmp(name, "trusted.", 8) == 0;
            if (!(privileged && (errno == ENOTSUP || errno == EPERM)))
                return errno;
        }
    }
    return 0;
}

} // namespace

int giveOwner(int to, const struct stat& from)
{
    return ZORV_FILE_OP("chown", ::fchown(to, from.st_uid, from.st_gid)) == 0 ? 0 : errno;
}

int copyAttributes(int fromFd, int dirFd, const char* fileName, int to)
{
    const AttributeSource from(fromFd, dirFd, fileName);
    ssize_t size = ZORV_FILE_OP("list attributes", from.list(nullptr, 0));
    if (size < 0)
        return errno == ENOTSUP ? 0 : errno;
    std::vector<char> names;
    if (size == 0)
        return removeOthers(to, names);
    do {
        names.resize(static_cast<std::size_t>(size));
        size = ZORV_FILE_OP("list attributes", from.list(names.data(), names.size()));
        if (size < 0 && errno == ERANGE)
            size = from.list(nullptr, 0);
        else if (size < 0)
            return errno;
        else
            break;
    } while (size > 0);
    std::vector<char> value;
    for (const char* name = names.data(); name < names.data() + size; name += std::strlen(name) + 1) {
        if (std::strcmp(name, kCapabilities) == 0)
            continue;
        ssize_t length = ZORV_FILE_OP("read attribute", from.get(name, nullptr, 0));
        while (length >= 0) {
            value.resize(static_cast<std::size_t>(length));
            const ssize_t got = ZORV_FILE_OP("read attribute", from.get(name, value.data(), value.size()));
            if (got >= 0 || errno != ERANGE) {
                length = got;
                break;
            }
            length = from.get(name, nullptr, 0);
        }
        if (length < 0) {
            if (errno == ENODATA) // removed meanwhile
                continue;
            return errno;
        }
        if (ZORV_FILE_OP("write attribute", ::fsetxattr(to, name, value.data(), static_cast<std::size_t>(length), 0)) !=
            0) {
            const bool privileged = std::strncmp(name, "security.", 9) == 0 || std::strncmp(name, "trusted.", 8) == 0;
            if (!(privileged && (errno == ENOTSUP || errno == EPERM)))
                return errno;
        }
    }
    names.resize(static_cast<std::size_t>(size));
    return removeOthers(to, names);
}

void copyInodeFlags(int fromFd, int to)
{
    // Those an owner may set; the others need a privilege (i, a, j), say
    // how the file is stored (e, C, t) or are the file system's own.
    constexpr int kOwners = FS_NOATIME_FL | FS_COMPR_FL | FS_NODUMP_FL | FS_SYNC_FL | FS_SECRM_FL | FS_UNRM_FL;
    char proc[40];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fromFd);
    Fd from(::open(proc, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!from.valid())
        from.reset(::open(proc, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    int had = 0;
    int has = 0;
    if (!from.valid() || ::ioctl(from.get(), FS_IOC_GETFLAGS, &had) != 0 || ::ioctl(to, FS_IOC_GETFLAGS, &has) != 0)
        return;
    int flags = (has & ~kOwners) | (had & kOwners);
    if (flags != has)
        (void)::ioctl(to, FS_IOC_SETFLAGS, &flags);
}

int giveMode(int to, mode_t mode) { return ZORV_FILE_OP("chmod", ::fchmod(to, mode)) == 0 ? 0 : errno; }

} // namespace zorv::save::posix
