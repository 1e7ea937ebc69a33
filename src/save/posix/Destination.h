// SPDX-License-Identifier: Apache-2.0
// Where a POSIX save goes: the path resolved with descriptors, as the kernel
// would resolve it for a process opening the file itself.
#pragma once

#include <string>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "File.h"

namespace zorv::save::posix {

// The descriptor that `path` names, or -1: /dev/stdin, /dev/stdout,
// /dev/stderr, /dev/fd/N, /proc/self/fd/N, /proc/thread-self/fd/N and
// /proc/<this process>/fd/N. Opening such a path would open the file behind
// the descriptor anew, at its start, or fail for a pipe or a socket; writing
// to the descriptor itself is what a program writing its output does.
int descriptorNamed(const std::string& path);

struct Destination {
    int descriptor = -1; // the descriptor the path names, or -1; then:
    Fd dir;              // the directory that holds the file
    std::string dirPath; // its path, for messages
    struct stat dirStatus {};
    std::string name;      // the file's name in it (no slash, no link)
    Fd file;               // what is at the name (O_PATH, never a link), if anything
    struct stat status {}; // its status

    bool exists() const { return file.valid(); }

    // A sticky directory that anyone may write, such as /tmp: there the
    // kernel's protected_symlinks and protected_regular rules hold.
    bool shared() const { return (dirStatus.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH); }

    // Whether a link or a file owned by `owner` may be followed or written in
    // that directory: in a shared one only the caller's own and the
    // directory owner's.
    bool trusts(uid_t owner) const { return !shared() || owner == ::geteuid() || owner == dirStatus.st_uid; }
};

// Resolves `given`, the path as the caller gave it. The directories on the way are the kernel's to walk (its
// own link rules apply there); the last name is opened without following,
// and a symbolic link found there is followed only as protected_symlinks
// would: in a shared directory only a link of the caller's or of the
// directory's owner; another is refused with EACCES, touching nothing. What
// is found is kept open, so that nothing can be swapped between the check
// and the use. Throws SaveError.
Destination resolveDestination(const std::string& given);

} // namespace zorv::save::posix
