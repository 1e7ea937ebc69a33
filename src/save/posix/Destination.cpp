// SPDX-License-Identifier: Apache-2.0
#include "Destination.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "FileFaults.h"

XERCES_CPP_NAMESPACE_USE

namespace zorv::save::posix {
namespace {

constexpr int kMaxLinks = 40; // as the kernel's own walk

std::string joined(const std::string& dir, const std::string& path)
{
    if (!path.empty() && path[0] == '/')
        return path;
    if (dir == ".")
        return path;
    return dir + (dir.back() == '/' ? "" : "/") + path;
}

} // namespace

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

Destination resolveDestination(const std::string& given)
{
    Destination d;
    std::string path = given;
    Fd from; // the directory a relative link is read from
    std::string fromPath = ".";
    for (int hops = 0; hops <= kMaxLinks; ++hops) {
        if (path[0] == '/') {
            if (const int fd = descriptorNamed(path); fd >= 0) {
                d.descriptor = fd;
                return d;
            }
        }
        const std::size_t slash = path.rfind('/');
        const std::string dirPart = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
        d.name = slash == std::string::npos ? path : path.substr(slash + 1);
        if (d.name.empty() || d.name == "." || d.name == "..")
            throwIo(XMLExcepts::File_CouldNotOpenFile, "cannot open", given, EISDIR);
        if (const int err = openDirectory("open directory", from.valid() ? from.get() : AT_FDCWD, dirPart.c_str(),
                                          d.dir))
            throwIo(XMLExcepts::File_CouldNotOpenFile, "cannot open", given, err);
        d.dirPath = joined(fromPath, dirPart); // NOLINT(readability-suspicious-call-argument) // a path in fromPath
        if (ZORV_FILE_OP("check directory", ::fstat(d.dir.get(), &d.dirStatus)) != 0)
            throwIo(XMLExcepts::File_CouldNotOpenFile, "cannot open", given, errno);

        const int fd = ZORV_FILE_OP_ON("look", d.dir.get(),
                                       ::openat(d.dir.get(), d.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (fd < 0) {
            if (errno == ENOENT)
                return d; // a new file
            throwIo(XMLExcepts::File_CouldNotOpenFile, "cannot open", given, errno);
        }
        d.file.reset(fd);
        if (::fstat(fd, &d.status) != 0)
            throwIo(XMLExcepts::File_CouldNotOpenFile, "cannot open", given, errno);
        if (!S_ISLNK(d.status.st_mode))
            return d;

        // A symbolic link. Another user's in a shared directory could make
        // the caller write wherever that user wishes: refused, as the kernel
        // refuses it with protected_symlinks.
        if (!d.trusts(d.status.st_uid))
            throwIo(XMLExcepts::File_CouldNotOpenFile, "will not follow another user's symbolic link", given, EACCES);
        char target[PATH_MAX + 1];
        const ssize_t n = ::readlinkat(fd, "", target, sizeof target);
        if (n < 0 || n > PATH_MAX)
            throwIo(XMLExcepts::File_CouldNotOpenFile, "cannot open", given, n < 0 ? errno : ENAMETOOLONG);
        if (n == 0)
            throwIo(XMLExcepts::File_CouldNotOpenFile, "cannot open", given, ENOENT);
        path.assign(target, static_cast<std::size_t>(n));
        d.file.reset();
        // A relative target is read from the link's directory.
        from = std::move(d.dir);
        fromPath = d.dirPath;
    }
    throwIo(XMLExcepts::File_CouldNotOpenFile, "too many symbolic links in", given, ELOOP);
}

} // namespace zorv::save::posix
