// SPDX-License-Identifier: Apache-2.0
#include "SchemaLocation.h"

#include <filesystem>
#include <system_error>

#include <unistd.h>

namespace zorv {
namespace check {

std::string executableDir(const char* argv0)
{
    char buffer[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    std::string path = n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string(argv0 ? argv0 : "");
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string schemaCandidate(const std::string& executableDir)
{
    return (std::filesystem::path(executableDir) / ZORV_SCHEMA_FROM_BINDIR).lexically_normal().string();
}

std::string findSchema(const std::string& executableDir)
{
    const std::string candidate = schemaCandidate(executableDir);
    std::error_code ec;
    return std::filesystem::is_regular_file(candidate, ec) ? candidate : std::string();
}

} // namespace check
} // namespace zorv
