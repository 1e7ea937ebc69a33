// SPDX-License-Identifier: Apache-2.0
// The words of zorv-pmi-check's --help and of its manual page, from one
// table, so that the two cannot say different things.
#pragma once

#include <string>

namespace zorv {
namespace check {

struct OptionText {
    const char* name;     // "--schema"
    const char* argument; // "PATH", or "" for a flag
    const char* text;     // one paragraph
};

// The options in the order --help lists them.
extern const OptionText kOptionTexts[];
extern const std::size_t kOptionCount;

std::string helpText(const std::string& version);
// The manual page in man(7) markup.
std::string manPage(const std::string& version);

} // namespace check
} // namespace zorv
