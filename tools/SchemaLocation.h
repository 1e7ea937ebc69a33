// SPDX-License-Identifier: Apache-2.0
// Where the installed program finds its schema: relative to its own
// directory, and nowhere else.
#pragma once

#include <string>

namespace zorv {
namespace check {

// The directory of the running executable; `argv0` is the fallback where
// the system does not say.
std::string executableDir(const char* argv0);

// Where the installed schema is, relative to the executable's directory.
// The program looks nowhere else: a copied binary does not silently use the
// schema of the tree it was built in.
std::string schemaCandidate(const std::string& executableDir);
// The candidate when it exists, or an empty string.
std::string findSchema(const std::string& executableDir);

} // namespace check
} // namespace zorv
