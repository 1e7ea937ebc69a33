// SPDX-License-Identifier: Apache-2.0
#include "Destination.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/vfs.h>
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
    if (path.empty())
        return dir;
    if (dir == ".")
        return path;
    return dir + (dir.back() == '/' ? "" : "/") + path;
}

// The next name of `rest` (empty ones and "." skipped), NUL-terminated in
// `name`, and `rest` moved past it; false when none is left, or, with
// ENAMETOOLONG in `err`, for a name longer than any the system takes. The
// walk takes its names a view at a time: nothing is allocated per name.
bool nextName(std::string_view& rest, char (&name)[NAME_MAX + 1], int& err)
{
    for (;;) {
        while (!rest.empty() && rest.front() == '/')
            rest.remove_prefix(1);
        if (rest.empty())
            return false;
        const std::size_t end = std::min(rest.find('/'), rest.size());
        const std::string_view next = rest.substr(0, end);
        rest.remove_prefix(end);
        if (next == ".")
            continue;
        if (next.size() > NAME_MAX) {
            err = ENAMETOOLONG;
            return false;
        }
        std::memcpy(name, next.data(), next.size());
        name[next.size()] = '\0';
        return true;
    }
}

bool onProc(int fd)
{
    struct statfs fs {};
    return ::fstatfs(fd, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

// The target of the link open (O_PATH) as `fd`; 0 or an errno value.
int readLink(int fd, std::string& target)
{
    char text[PATH_MAX + 1];
    const ssize_t n = ::readlinkat(fd, "", text, sizeof text);
    if (n < 0)
        return errno;
    if (n > PATH_MAX)
        return ENAMETOOLONG;
    if (n == 0)
        return ENOENT;
    target.assign(text, static_cast<std::size_t>(n));
    return 0;
}

bool isNumber(std::string_view s)
{
    return !s.empty() && s.size() <= 9 && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// The walk: the directory reached so far, open as a path handle, and the
// links followed to reach it.
class Walk {
public:
    // `operation` names the walk's operations for the test seam.
    explicit Walk(const char* operation = nullptr) : m_operation(operation) {}

    // Starts at the current directory; 0 or an errno value.
    int start() { return reset("."); }

    // Walks the names of `path` (from "/" when absolute) as directories; 0
    // or an errno value.
    int enter(const std::string& path)
    {
        if (!path.empty() && path[0] == '/')
            if (const int err = reset("/"))
                return err;
        // What is left to walk: a view of `path`, until a link's target
        // and what followed the link take its place in `held`.
        std::string held;
        std::string_view rest(path);
        char name[NAME_MAX + 1];
        int err = 0;
        while (nextName(rest, name, err))
            if ((err = step(name, rest, held)) != 0)
                return err;
        return err;
    }

    // Counts a link followed; ELOOP past the kernel's limit, else 0.
    int hop() { return ++m_hops > kMaxLinks ? ELOOP : 0; }

    int dir() const { return m_dir.get(); }
    // Whether the walk ended at another user's link in a shared directory.
    bool refusedLink() const { return m_refusedLink; }
    const struct stat& status() const { return m_status; }

    // The directory reached, open for reading where the caller may (so that
    // it can be synced), else the path handle itself; 0 or an errno value.
    int finish(Fd& out)
    {
        const int fd = ZORV_FILE_OP(m_operation != nullptr ? m_operation : "open directory",
                                    ::openat(m_dir.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (fd >= 0)
            out.reset(fd);
        else if (errno == EACCES)
            out = std::move(m_dir);
        else
            return errno;
        return 0;
    }

private:
    int reset(const char* where)
    {
        const int fd = ::openat(AT_FDCWD, where, O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return errno;
        return take(fd);
    }

    int take(int fd)
    {
        m_dir.reset(fd);
        return ZORV_FILE_OP(m_operation != nullptr ? m_operation : "check directory", ::fstat(fd, &m_status)) == 0
                   ? 0
                   : errno;
    }

    int step(const char* name, std::string_view& rest, std::string& held)
    {
        if (std::strcmp(name, "..") == 0) {
            const int fd = ::openat(m_dir.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
            return fd < 0 ? errno : take(fd);
        }
        Fd next(::openat(m_dir.get(), name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat st {};
        if (!next.valid() || ::fstat(next.get(), &st) != 0)
            return errno;
        if (S_ISDIR(st.st_mode))
            return take(next.release());
        if (!S_ISLNK(st.st_mode))
            return ENOTDIR;
        if (const int err = hop())
            return err;
        std::string target;
        if (onProc(m_dir.get())) {
            // /proc's own links: "self" and its kind name a directory of
            // /proc by their text; a descriptor's, a cwd's or a root's text
            // is no path, and only the kernel can follow them.
            if (const int err = readLink(next.get(), target))
                return err;
            if (target[0] == '/') {
                const int fd = ::openat(m_dir.get(), name, O_PATH | O_DIRECTORY | O_CLOEXEC);
                return fd < 0 ? errno : take(fd);
            }
        } else {
            // Another user's link in a shared directory could take the save
            // wherever that user wishes: refused, as the kernel refuses it
            // with protected_symlinks.
            if (!trustedIn(m_status, st.st_uid)) {
                m_refusedLink = true;
                return EACCES;
            }
            if (const int err = readLink(next.get(), target))
                return err;
        }
        if (target[0] == '/')
            if (const int err = reset("/"))
                return err;
        // The target's names next, then what followed the link.
        target += '/';
        target.append(rest.data(), rest.size());
        held = std::move(target);
        rest = held;
        return 0;
    }

    const char* m_operation;
    Fd m_dir;
    struct stat m_status {};
    int m_hops = 0;
    bool m_refusedLink = false;
};

} // namespace

int descriptorNamed(const std::string& path)
{
    if (path.empty() || path[0] != '/')
        return -1;
    // The names, as views of `path`: a descriptor's spellings have 3, 4 or 6.
    std::string_view n[7];
    std::size_t count = 0;
    for (std::string_view rest(path); count < 7;) {
        while (!rest.empty() && rest.front() == '/')
            rest.remove_prefix(1);
        if (rest.empty())
            break;
        const std::size_t end = std::min(rest.find('/'), rest.size());
        if (rest.substr(0, end) != ".")
            n[count++] = rest.substr(0, end);
        rest.remove_prefix(end);
        if (count == 7 && !rest.empty())
            return -1;
    }
    if (count == 2 && n[0] == "dev") {
        if (n[1] == "stdin")
            return 0;
        if (n[1] == "stdout")
            return 1;
        if (n[1] == "stderr")
            return 2;
    }
    if (count < 3 || !isNumber(n[count - 1]) || n[count - 2] != "fd")
        return -1;
    char own[24];
    const int ownLength = std::snprintf(own, sizeof own, "%ld", static_cast<long>(::getpid()));
    const auto thisProcess = [&](std::string_view name) {
        return name == "self" || name == std::string_view(own, static_cast<std::size_t>(ownLength));
    };
    bool named = false;
    if (count == 3) {
        named = n[0] == "dev";
    } else if (count == 4) {
        named = n[0] == "proc" && (thisProcess(n[1]) || n[1] == "thread-self");
    } else if (count == 6 && n[0] == "proc" && thisProcess(n[1]) && n[2] == "task" && isNumber(n[3])) {
        char task[40];
        std::snprintf(task, sizeof task, "/proc/self/task/%.*s", static_cast<int>(n[3].size()), n[3].data());
        named = ::access(task, F_OK) == 0; // a thread of this process
    }
    int fd = -1;
    if (named)
        std::from_chars(n[count - 1].data(), n[count - 1].data() + n[count - 1].size(), fd);
    return fd;
}

int openWalked(const std::string& path, Fd& out, const char* operation)
{
    Walk walk(operation);
    if (const int err = walk.start())
        return err;
    if (const int err = walk.enter(path))
        return err;
    return walk.finish(out);
}

Destination resolveDestination(const std::string& given)
{
    Destination d;
    std::string path = given;
    std::string fromPath = ".";
    Walk walk;
    for (bool started = false;; started = true) {
        if (const int fd = descriptorNamed(path); fd >= 0) {
            d.descriptor = fd;
            return d;
        }
        if (!started)
            if (const int err = walk.start())
                throwIo(XMLExcepts::File_CouldNotOpenFile, "cannot open", given, err);
        const std::size_t slash = path.rfind('/');
        const std::string dirPart = slash == std::string::npos ? "" : slash == 0 ? "/" : path.substr(0, slash);
        d.name = slash == std::string::npos ? path : path.substr(slash + 1);
        if (d.name.empty() || d.name == "." || d.name == "..")
            throwIo(XMLExcepts::File_CouldNotOpenFile, "cannot open", given, EISDIR);
        if (const int err = walk.enter(dirPart))
            throwIo(XMLExcepts::File_CouldNotOpenFile,
                    walk.refusedLink() ? "will not follow another user's symbolic link on the way to" : "cannot open",
                    given, err);
        d.dirPath = joined(fromPath, dirPart); // NOLINT(readability-suspicious-call-argument) // a path in fromPath

        const int fd = ZORV_FILE_OP_ON("look", walk.dir(),
                                       ::openat(walk.dir(), d.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (fd < 0 && errno != ENOENT)
            throwIo(XMLExcepts::File_CouldNotOpenFile, "cannot open", given, errno);
        if (fd >= 0) {
            d.file.reset(fd);
            if (::fstat(fd, &d.status) != 0)
                throwIo(XMLExcepts::File_CouldNotOpenFile, "cannot open", given, errno);
        }
        if (fd < 0 || !S_ISLNK(d.status.st_mode)) {
            d.dirStatus = walk.status();
            if (const int err = walk.finish(d.dir))
                throwIo(XMLExcepts::File_CouldNotOpenFile, "cannot open", given, err);
            return d; // a new file, or what is there
        }

        // A symbolic link.
        if (walk.hop() != 0)
            throwIo(XMLExcepts::File_CouldNotOpenFile, "too many symbolic links in", given, ELOOP);
        const bool proc = onProc(walk.dir());
        if (!proc && !trustedIn(walk.status(), d.status.st_uid))
            throwIo(XMLExcepts::File_CouldNotOpenFile, "will not follow another user's symbolic link", given, EACCES);
        if (const int err = readLink(fd, path))
            throwIo(XMLExcepts::File_CouldNotOpenFile, "cannot open", given, err);
        // A descriptor's link of another process: its text names no file
        // that the save could write.
        if (proc && path[0] == '/' && descriptorNamed(path) < 0)
            throwIo(XMLExcepts::File_CouldNotOpenFile, "will not write through the descriptor link", given, EACCES);
        d.file.reset();
        d.status = {};
        // A relative target is read from the link's directory.
        fromPath = d.dirPath;
    }
}

} // namespace zorv::save::posix
