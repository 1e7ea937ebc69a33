// SPDX-License-Identifier: Apache-2.0
// What a file renamed over another keeps of it: owner and group, extended
// attributes (POSIX ACLs among them), the inode flags an owner may set, mode
// bits.
//
// The attributes are copied here rather than with libattr's attr_copy_fd:
// the save needs its own rule for what may be left out (the "security." and
// "trusted." names an ordinary user may not set, where refused, and nothing
// else), every step behind the test seam, and no library more to link.
#pragma once

#include <sys/stat.h>

namespace zorv::save::posix {

// Gives `to` the owner and group of `from`; 0, or the errno value of the
// failure (EPERM for an ordinary user saving another user's file).
int giveOwner(int to, const struct stat& from);

// Gives `to` exactly the extended attributes of the file open (O_PATH is
// enough) as `from`, which is `name` in the directory `dirFd`: those `to`
// got on its creation and `from` lacks (the access ACL a directory's default
// ACL gives a new file) are removed, and the file capabilities
// ("security.capability"), which a plain write of the file drops, are not
// carried. 0, or the errno value of the failure. What an ordinary user may
// not set or remove (the "security." and "trusted." name spaces) is left
// out where the file system refuses it; any other failure fails.
int copyAttributes(int from, int dirFd, const char* name, int to);

// Gives `to` the inode flags of `from` (as copyAttributes) that a file's
// owner may set with FS_IOC_SETFLAGS (chattr's A, c, d, S, s, u), where the
// file system keeps them and the caller may set them; nothing else is
// changed, and nothing fails.
void copyInodeFlags(int from, int to);

// Gives `to` the mode bits `mode`; 0, or the errno value of the failure.
int giveMode(int to, mode_t mode);

} // namespace zorv::save::posix
