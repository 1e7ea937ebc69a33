// SPDX-License-Identifier: Apache-2.0
// The input of a check: a file (or standard input) that the checker opened
// itself and hands to Xerces as a stream. The path is never taken for a
// URL, never fetched, and never transcoded through the local code page.
//
// The stream also keeps what the check needs to know of the bytes: how many
// were read of how many, whether reading failed, and whether the input was
// cut off, either because too many bytes passed without markup or because
// the check refused the file.
//
// It looks at every character on its way, for what Xerces would miss or
// place wrongly: a NUL character (Xerces takes it for the end of the input,
// so a torn file would pass), a byte that is not UTF-8 in a UTF-8 file
// (Xerces decodes ahead in blocks and reports it where the block starts),
// and more than kMaxAttributes attributes in one start tag (Xerces gathers
// them all before the check sees the element). The input ends just before
// such a character, and the stream keeps its line and column.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include <xercesc/sax/InputSource.hpp>

#include "Limits.h"

namespace zorv {
namespace check {

// Why the stream ended the input early, with the place.
enum class BadInput {
    None,
    Nul,               // a NUL character
    InvalidUtf8,       // a byte that is not UTF-8 in a file that is
    TooManyAttributes, // more than kMaxAttributes in one start tag
    DocumentType,      // "<!DOCTYPE", the bare form too (which reaches no handler of the parser)
};

struct StreamState {
    int readErrno = 0;
    BadInput bad = BadInput::None;
    std::uint64_t badLine = 0, badColumn = 0;
    unsigned badByte = 0; // for InvalidUtf8
    std::uint64_t bytes = 0;
    std::uint64_t total = 0; // the file's size, 0 when unknown
    bool overlong = false;   // cut off: too many bytes without markup
    bool cutOff = false;     // the check has ended: no more input
    const std::function<void(std::uint64_t, std::uint64_t)>* progress = nullptr;
};

class FileSource : public XERCES_CPP_NAMESPACE::InputSource {
public:
    FileSource(std::FILE* file, StreamState* state) : m_file(file), m_state(state) {}
    XERCES_CPP_NAMESPACE::BinInputStream* makeStream() const override;

private:
    std::FILE* m_file;
    StreamState* m_state;
};

struct FileCloser {
    void operator()(std::FILE* f) const
    {
        if (f != stdin)
            std::fclose(f);
    }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Opens a file for reading ("-": standard input), or says why not. `size`
// is the size of a regular file, 0 otherwise.
File openFile(const std::string& path, std::string& why, std::uint64_t* size = nullptr);

} // namespace check
} // namespace zorv
