// SPDX-License-Identifier: Apache-2.0
// Windows: what a replaced file keeps, its attributes and its security
// descriptor.
#pragma once

#include <string>
#include <vector>

#include "File.h"

namespace zorv::save {

struct WindowsMetadata {
    // The hidden, system, archive and not-content-indexed attributes, which
    // the new file is created with (read-only is refused before).
    DWORD attributes = 0;
    // The owner, group and DACL, self-relative; empty where they could not
    // be read (then the new file gets its folder's inherited ones).
    std::vector<unsigned char> security;
};

// What `target` (an existing file) has; never fails: what cannot be read is
// left out.
WindowsMetadata readMetadata(const std::wstring& target, DWORD attributes);

// True when the file's owner is someone else than the caller: a file the
// caller creates would be the caller's, so a rename would give the file away
// (the save writes it in place instead). False where the owner cannot be
// read.
bool ownedByAnother(const WindowsMetadata& metadata);

// Gives the open temporary `file` (opened with WRITE_DAC) the DACL read
// from the target; 0, or the Windows error. Nothing to give is no error, and
// neither is a file system without security descriptors.
DWORD applyDacl(HANDLE file, const WindowsMetadata& metadata);

} // namespace zorv::save
