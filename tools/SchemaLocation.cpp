// SPDX-License-Identifier: Apache-2.0
#include "SchemaLocation.h"

#include <filesystem>
#include <system_error>

#include "NativePath.h"

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

namespace zorv {
namespace check {

#if defined(_WIN32)
// The module's own file name (GetModuleFileNameW), in UTF-8 as the tool's
// other paths.
std::string executableDir(const char* argv0)
{
    // MAX_PATH first, doubled while the name fills the buffer, up to the
    // 32,767 characters that a Windows path can have.
    std::wstring buffer(MAX_PATH, L'\0');
    DWORD n = 0;
    while ((n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()))) == buffer.size() &&
           buffer.size() < 32768)
        buffer.resize(buffer.size() * 2);
    std::string path(argv0 ? argv0 : "");
    if (n > 0 && n < buffer.size())
        path = support::utf8FromUtf16(support::utf16FromWide(std::wstring_view(buffer.data(), n)));
    const std::string::size_type slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}
#else
// The kernel's link to the running file (/proc/self/exe), which names the
// file itself whatever directory or link the program was started through;
// argv[0] only where /proc is not mounted. A path without a directory is the
// current one.
std::string executableDir(const char* argv0)
{
    std::error_code ec;
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || path.empty())
        path = argv0 != nullptr ? argv0 : "";
    const std::filesystem::path dir = path.parent_path();
    return dir.empty() ? std::string(".") : dir.string();
}

#endif

std::string schemaCandidate(const std::string& executableDir)
{
    return utf8Path((fsPath(executableDir) / ZORV_SCHEMA_FROM_BINDIR).lexically_normal());
}

std::string findSchema(const std::string& executableDir)
{
    const std::string candidate = schemaCandidate(executableDir);
    std::error_code ec;
    return std::filesystem::is_regular_file(fsPath(candidate), ec) ? candidate : std::string();
}

} // namespace check
} // namespace zorv
