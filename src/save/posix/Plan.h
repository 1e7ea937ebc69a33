// SPDX-License-Identifier: Apache-2.0
// The plan of a POSIX save: what the target is, and so the way to it.
#pragma once

#include <string>

#include "Destination.h"
#include "Save.h"

namespace zorv::save::posix {

struct Plan {
    Way way = Way::Rename;
    Destination destination; // what was found at the path
};

// Looks at the target of `path` and returns the way to save it, refusing
// (SaveError) what a plain save would not write: a directory, a file the
// caller may not write (access(W_OK); root may write anything), a
// descriptor not open for writing, and, in a shared directory (sticky and
// world-writable, such as /tmp), a file or FIFO owned by a user who is
// neither the caller nor the directory's owner (EACCES, as the kernel's
// protected_regular and protected_fifos refuse to open it).
//   - Rename: nothing is there, or a regular file with one link;
//   - InPlace: a regular file with several links;
//   - Descriptor: the path names an open descriptor;
//   - Device: anything else (a FIFO, a device).
// A rename that the directory or the file's owner will not allow turns into
// InPlace as the save goes (Ways.cpp).
Plan planSave(const std::string& path);

} // namespace zorv::save::posix
