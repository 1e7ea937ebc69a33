// SPDX-License-Identifier: Apache-2.0
#include "Temporary.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <stdio.h> // NOLINT(modernize-deprecated-headers) // renameat2 is glibc's, declared in <stdio.h> only
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Destination.h"
#include "FileFaults.h"

namespace zorv::save::posix {
namespace {

constexpr std::size_t kLetters = 10;

// Ten random letters and digits.
void randomLetters(char (&letters)[kLetters])
{
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    unsigned char bytes[kLetters] = {};
    if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        // Without the kernel's random source (never expected) the clock still
        // makes clashes rare, and O_EXCL refuses them.
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        unsigned long long bits = static_cast<unsigned long long>(now.tv_nsec) * 2654435761u ^
                                  static_cast<unsigned long long>(::getpid());
        for (unsigned char& b : bytes)
            b = static_cast<unsigned char>((bits = bits * 6364136223846793005u + 1442695040888963407u) >> 56);
    }
    for (std::size_t i = 0; i < kLetters; ++i)
        letters[i] = digits[bytes[i] % 36];
    ZORV_FILE_NAME(letters, kLetters);
}

// A short name that no other save picks: ".zorv-", ten random letters and
// digits, ".tmp". It fits every name and path limit whatever the target's
// name, since it is used relative to its directory. With a `stem` that
// leaves room: the stem, ".zorv-", the letters.
std::string randomName(const std::string& stem)
{
    char letters[kLetters];
    randomLetters(letters);
    const std::string random(letters, kLetters);
    if (!stem.empty() && stem.size() + 6 + kLetters <= NAME_MAX)
        return stem + ".zorv-" + random;
    return ".zorv-" + random + ".tmp";
}

// The process's umask, read without changing it (umask() would, for every
// thread at once); 022 where the kernel does not say.
mode_t currentUmask()
{
    mode_t mask = 022;
    if (FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[128];
        while (std::fgets(line, sizeof line, status) != nullptr) {
            unsigned value = 0;
            if (std::sscanf(line, "Umask: %o", &value) == 1) {
                mask = static_cast<mode_t>(value & 0777);
                break;
            }
        }
        std::fclose(status);
    }
    return mask;
}

} // namespace

int openSystemTemporaryDirectory(Fd& out, std::string& path)
{
    const char* given = ::secure_getenv("TMPDIR");
    int err = EACCES;
    for (const char* dir : {given != nullptr && given[0] == '/' ? given : nullptr, "/tmp"}) {
        if (dir == nullptr)
            continue;
        Fd fd;
        struct stat st {};
        err = openWalked(dir, fd, "open temporary directory");
        if (err == 0 && ::fstat(fd.get(), &st) != 0)
            err = errno;
        if (err == EACCES) // another user's link on the way
            continue;
        if (err != 0)
            return err;
        // Another user's, or one that others may empty: the next place.
        const bool owned = st.st_uid == ::geteuid() || st.st_uid == 0;
        const bool othersWrite = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0;
        if (!owned || othersWrite) {
            err = EACCES;
            continue;
        }
        out = std::move(fd);
        path = dir;
        return 0;
    }
    return err;
}

int Temporary::create(int dirFd, const std::string& dirPath)
{
    m_dirFd = dirFd;
    m_dirPath = dirPath;
    // Unnamed, no other process can open it: it is made with the mode a
    // plain create would give (umask, default ACL), which is noted, and is
    // 0600 at once.
    m_fd = ZORV_FILE_OP(m_backup ? "create backup" : "create",
                        ::openat(dirFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666));
    if (m_fd >= 0) {
        struct stat st;
        if (::fstat(m_fd, &st) == 0)
            m_creationMode = st.st_mode & 07777;
        if (ZORV_FILE_OP(m_backup ? "chmod backup" : "chmod temporary", ::fchmod(m_fd, 0600)) == 0)
            return 0;
        const int err = errno;
        discard();
        return err;
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        return errno;
    // A file system without unnamed files: a named one from the start,
    // created where nothing is (O_EXCL), 0600.
    m_creationMode = 0666 & ~currentUmask();
    for (int attempt = 0; attempt < 100; ++attempt) {
        m_name = randomName({});
        m_fd = ZORV_FILE_OP(m_backup ? "create named backup" : "create named",
                            ::openat(dirFd, m_name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (m_fd >= 0)
            return 0;
        m_name.clear();
        if (errno != EEXIST)
            return errno;
    }
    return EEXIST;
}

int Temporary::link(const std::string& stem)
{
    if (!m_name.empty())
        return 0;
    // linkat() through /proc/self/fd works for any user; AT_EMPTY_PATH,
    // where /proc is missing, needs a privilege.
    char proc[40];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", m_fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = randomName(stem);
        int linked = ZORV_FILE_OP_ON(m_backup ? "link backup" : "link", m_dirFd,
                                     ::linkat(AT_FDCWD, proc, m_dirFd, name.c_str(), AT_SYMLINK_FOLLOW));
        if (linked != 0 && errno == ENOENT)
            linked = ::linkat(m_fd, "", m_dirFd, name.c_str(), AT_EMPTY_PATH);
        if (linked == 0) {
            m_name = std::move(name);
            return 0;
        }
        if (errno != EEXIST)
            return errno;
    }
    return EEXIST;
}

int Temporary::linkAs(const std::string& name)
{
    if (m_name.empty()) {
        char proc[40];
        std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", m_fd);
        int linked = ZORV_FILE_OP_ON("link", m_dirFd,
                                     ::linkat(AT_FDCWD, proc, m_dirFd, name.c_str(), AT_SYMLINK_FOLLOW));
        if (linked != 0 && errno == ENOENT)
            linked = ::linkat(m_fd, "", m_dirFd, name.c_str(), AT_EMPTY_PATH);
        return linked == 0 ? 0 : errno;
    }
    int renamed = ZORV_FILE_OP_ON("rename", m_dirFd,
                                  ::renameat2(m_dirFd, m_name.c_str(), m_dirFd, name.c_str(), RENAME_NOREPLACE));
    if (renamed != 0 && (errno == EINVAL || errno == ENOSYS)) {
        // A file system that cannot refuse to replace in a rename: a link
        // can, and the temporary's name goes after.
        renamed = ::linkat(m_dirFd, m_name.c_str(), m_dirFd, name.c_str(), 0);
        if (renamed == 0)
            (void)::unlinkat(m_dirFd, m_name.c_str(), 0);
    }
    if (renamed != 0)
        return errno;
    m_name.clear();
    return 0;
}

int Temporary::close()
{
    const int fd = m_fd;
    m_fd = -1;
    return closeFd("close", fd);
}

int Temporary::reopen()
{
    m_fd = ZORV_FILE_OP("reopen", ::openat(m_dirFd, m_name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    return m_fd >= 0 ? 0 : errno;
}

void Temporary::discard()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    // Should this fail, the temporary stays: nothing more can be done.
    if (!m_name.empty())
        (void)ZORV_FILE_OP(m_backup ? "unlink backup" : "unlink", ::unlinkat(m_dirFd, m_name.c_str(), 0));
    m_name.clear();
}

} // namespace zorv::save::posix
