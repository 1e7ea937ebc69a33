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
// Every byte passes the reader's own byte check (pmi/read/ByteCheck.h)
// with the checker's limits (inputLimits()), so that the two refuse the same
// bytes with the same words at the same place, in UTF-8 and in the other
// encodings alike: a NUL character, a byte that is not UTF-8 in a UTF-8
// file, a document type declaration, more attributes in one start tag than
// the limits allow, a run of more characters without markup than any value
// takes. The input ends just before such a fault.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include <xercesc/sax/InputSource.hpp>

#include "Limits.h"
#include "pmi/read/ByteCheck.h"

namespace zorv {
namespace check {

// Why the stream ended the input early: the reader's faults.
using BadInput = pmi::reading::ByteCheck::Fault;

struct StreamState {
    int readErrno = 0;
    BadInput bad = BadInput::None;
    std::string badMessage; // what is wrong, in words
    std::uint64_t badLine = 0, badColumn = 0;
    // Where the bytes passed end: a complaint of the parser's at or after
    // this place is the cut's doing.
    std::uint64_t cutLine = 0, cutColumn = 0;
    std::uint64_t bytes = 0;
    std::uint64_t total = 0; // the file's size, 0 when unknown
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
