// SPDX-License-Identifier: Apache-2.0
// The tool keeps every path in UTF-8, as the command line gave it (on
// Windows, wmain's UTF-16 arguments converted); these give the system its
// own form where a file is opened, so that no name is squeezed through the
// ANSI code page.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

#include "ZorvSupport.h"

namespace zorv {
namespace check {

// A path for std::filesystem, and back to UTF-8.
inline std::filesystem::path fsPath(const std::string& utf8) { return std::filesystem::u8path(utf8); }
inline std::string utf8Path(const std::filesystem::path& p) { return p.u8string(); }

#if defined(_WIN32)
// The UTF-16 name for the wide calls (_wfopen, CreateFileW, MoveFileExW); a
// path that is not UTF-8 (none that wmain gives) gives an empty name, which
// every call refuses.
inline std::wstring widePath(const std::string& utf8)
{
    try {
        return support::wideFromUtf8(utf8);
    } catch (const std::invalid_argument&) {
        return std::wstring();
    }
}
#endif

} // namespace check
} // namespace zorv
