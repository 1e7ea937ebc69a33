// SPDX-License-Identifier: Apache-2.0
// The files of one HTML report, written so that a report directory that
// others can write to cannot turn the report against its reader: each file
// is created new under a temporary name (never through a link or over an
// existing file), written whole, and only then renamed into place; when
// any of them fails, none is renamed and every temporary is removed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "XmlText.h"

namespace zorv {
namespace check {

class ReportFiles {
public:
    // Where the temporaries' random names come from, 64 bits a call; by
    // default std::random_device. A test gives its own, to plant a file or
    // a link at a name before it is tried.
    using NameSource = std::function<std::uint64_t()>;
    explicit ReportFiles(std::string directory, NameSource names = NameSource())
        : m_directory(std::move(directory)), m_names(std::move(names))
    {
    }
    ~ReportFiles(); // removes what was staged and not committed
    ReportFiles(const ReportFiles&) = delete;
    ReportFiles& operator=(const ReportFiles&) = delete;

    // Writes `text` to a new temporary beside <directory>/<name>. Returns
    // false, with the reason in error(), when it cannot.
    bool stage(const std::string& name, const std::string& text);
    // The same, with the text written by `write` as it makes it, straight
    // to the temporary, never held whole.
    bool stage(const std::string& name, const std::function<void(TextWriter&)>& write);
    // Renames every staged file into place; false with the reason when one
    // cannot be (those renamed before it stay).
    bool commit();
    const std::string& error() const { return m_error; }

private:
    struct Staged {
        std::string temporary, final;
    };
    std::string m_directory;
    NameSource m_names;
    std::vector<Staged> m_staged;
    std::string m_error;
};

} // namespace check
} // namespace zorv
