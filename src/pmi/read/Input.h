// SPDX-License-Identifier: Apache-2.0
// The reader's input: bytes from memory or from a file the reader opened
// itself, through the byte checks (ByteCheck.h), and the switch that cuts
// the input off once the parse has met a refusal. Private to the library.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <xercesc/sax/InputSource.hpp>
#include <xercesc/util/BinInputStream.hpp>

#include "pmi/read/ByteCheck.h"

namespace zorv {
namespace pmi {
namespace reading {

// A file opened for reading, never blocking on open: a regular file, or a
// stream (a pipe, a device) with something to read at once. The path is
// UTF-8 and must not hold U+0000. Throws Error naming `operation` and the
// reason.
class InputFile {
public:
    InputFile(const char* operation, const std::string& utf8Path);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    // Up to `max` bytes; 0 at the end; -1 on failure, with errno set.
    long long read(unsigned char* buffer, std::size_t max) const;

private:
    int m_fd = -1;
};

// What the parse has learnt of its input, and the switch that cuts it off.
struct InputState {
    explicit InputState(const Limits& limits) : check(limits) {}
    ByteCheck check;
    bool cutOff = false;
    int readErrno = 0; // non-zero once reading the file failed
};

// Bytes from memory or from a file, through the byte checks.
class Stream final : public XERCES_CPP_NAMESPACE::BinInputStream {
public:
    Stream(std::string_view memory, InputFile* file, InputState& state) : m_memory(memory), m_file(file), m_state(state)
    {
    }
    XMLFilePos curPos() const override { return m_pos; }
    const XMLCh* getContentType() const override { return nullptr; }
    XMLSize_t readBytes(XMLByte* buffer, XMLSize_t max) override;

private:
    std::string_view m_memory;
    InputFile* m_file;
    InputState& m_state;
    XMLFilePos m_pos = 0;
};

class Source final : public XERCES_CPP_NAMESPACE::InputSource {
public:
    Source(std::string_view memory, InputFile* file, InputState& state) : m_memory(memory), m_file(file), m_state(state)
    {
    }
    XERCES_CPP_NAMESPACE::BinInputStream* makeStream() const override { return new Stream(m_memory, m_file, m_state); }

private:
    std::string_view m_memory;
    InputFile* m_file;
    InputState& m_state;
};

} // namespace reading
} // namespace pmi
} // namespace zorv
