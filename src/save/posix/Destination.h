// SPDX-License-Identifier: Apache-2.0
// Where a POSIX save goes: the path walked one name at a time with
// descriptors, as the kernel walks it for a process opening the file itself,
// with its protected_symlinks rule applied whatever the system's setting.
#pragma once

#include <string>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "File.h"

namespace zorv::save::posix {

// The descriptor that `path` names, or -1: /dev/stdin, /dev/stdout,
// /dev/stderr, /dev/fd/N, /proc/self/fd/N, /proc/thread-self/fd/N,
// /proc/<this process>/fd/N and the fd/N of a thread of this process under
// /proc/self/task/ or /proc/<this process>/task/, in any spelling of these
// (doubled slashes, "." between the names). Opening such a path would open
// the file behind the descriptor anew, at its start, or fail for a pipe or a
// socket; writing to the descriptor itself is what a program writing its
// output does.
int descriptorNamed(const std::string& path);

// A sticky directory that anyone may write, such as /tmp: there the
// kernel's protected_symlinks and protected_regular rules hold.
inline bool sharedDirectory(const struct stat& dir)
{
    return (dir.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH);
}

// Whether a link or a file owned by `owner` may be followed or written in
// the directory `dir`: in a shared one only the caller's own and the
// directory owner's.
inline bool trustedIn(const struct stat& dir, uid_t owner)
{
    return !sharedDirectory(dir) || owner == ::geteuid() || owner == dir.st_uid;
}

// Opens the directory `path` names, walked one name at a time from the
// current directory (from "/" when absolute), each name opened without
// following; a symbolic link met on the way is followed only under the
// shared-directory rule (trustedIn), at most 40 in all. The directory is
// open for reading where the caller may read it, else as a path handle that
// still serves to create, rename and look in it. 0, or the errno value of
// the failure: EACCES for another user's link in a shared directory, ELOOP
// past 40 links, ENOTDIR, ENOENT. `operation` names its operations for the
// test seam (FileFaults.h).
int openWalked(const std::string& path, Fd& out, const char* operation);

struct Destination {
    int descriptor = -1; // the descriptor the path names, or -1; then:
    Fd dir;              // the directory that holds the file
    std::string dirPath; // its path, for messages
    struct stat dirStatus {};
    std::string name;      // the file's name in it (no slash, no link)
    Fd file;               // what is at the name (O_PATH, never a link), if anything
    struct stat status {}; // its status

    bool exists() const { return file.valid(); }
    bool shared() const { return sharedDirectory(dirStatus); }
    bool trusts(uid_t owner) const { return trustedIn(dirStatus, owner); }
};

// Resolves `given`, the path as the caller gave it, with the walk of
// openWalked for its directories, its last name and every link's target
// alike: another user's link in a shared directory is refused with EACCES,
// touching nothing. A descriptor's link under /proc that no spelling of
// descriptorNamed names (another process's) is refused with EACCES: its text
// is no path to write to. What is found is kept open, so that nothing can be
// swapped between the check and the use. Throws SaveError.
Destination resolveDestination(const std::string& given);

} // namespace zorv::save::posix
