// SPDX-License-Identifier: Apache-2.0
// Windows: looks at the target of a save and returns the plan, the way and
// what was found, before anything is created.
#pragma once

#include <string>

#include "File.h"
#include "Save.h"

namespace zorv::save {

struct WindowsPlan {
    Way way = Way::Rename;
    std::wstring given;  // the path as the caller gave it, for messages
    std::wstring target; // the full path, in the \\?\ form where MAX_PATH would cut it
    bool exists = false;
    DWORD attributes = 0; // the existing file's
    DWORD links = 1;      // its hard links
};

// The plan for `given` (not empty, no NUL):
//   - Device: a \\.\ path other than \\.\X:\... (a drive's files), or a
//     reserved device name (NUL, CON, PRN, AUX, COM1-9, LPT1-9, with any
//     extension, in any folder) outside the \\?\ form, which takes every
//     name as it is;
//   - InPlace: an existing file with several hard links (a rename would
//     split it from its other names);
//   - Rename: a new file, or an existing file with one link (the way may
//     still become InPlace where the folder refuses the temporary or the
//     rename).
// Throws SaveError for a folder (ERROR_DIRECTORY), a read-only file
// (ERROR_ACCESS_DENIED, as a plain save refuses it), and a path that cannot
// be looked at; nothing is touched.
WindowsPlan planWindowsSave(const std::wstring& given);

// The \\?\ form of a full path that MAX_PATH would cut (\\?\UNC\ for a
// share); any other path as it is.
std::wstring longPathForm(const std::wstring& full);

bool isDeviceName(const std::wstring& path);

} // namespace zorv::save
