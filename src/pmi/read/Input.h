// SPDX-License-Identifier: Apache-2.0
// The reader's input: bytes from memory or from a file, counted, and the
// switch that cuts the input off once the parse has met a refusal.
// Private to the library.
#pragma once

#include <cstdint>
#include <fstream>
#include <string_view>

#include <xercesc/sax/InputSource.hpp>
#include <xercesc/util/BinInputStream.hpp>

namespace zorv {
namespace pmi {
namespace reading {

// What the parse has learnt of its input, and the switch that cuts it off.
struct InputState {
    std::uint64_t maxRun = 0; // bytes without markup before the input is cut off
    std::uint64_t run = 0;
    bool overlong = false;
    bool cutOff = false;
    bool readFailed = false;
};

// Bytes from memory or from a file, counted: no name, value or text longer
// than the limits lets more than InputState::maxRun bytes pass without a '<'
// or '>', so the stream ends there rather than let Xerces buffer it.
class Stream final : public XERCES_CPP_NAMESPACE::BinInputStream {
public:
    Stream(std::string_view memory, std::ifstream* file, InputState& state)
        : m_memory(memory), m_file(file), m_state(state)
    {
    }
    XMLFilePos curPos() const override { return m_pos; }
    const XMLCh* getContentType() const override { return nullptr; }
    XMLSize_t readBytes(XMLByte* buffer, XMLSize_t max) override;

private:
    std::string_view m_memory;
    std::ifstream* m_file;
    InputState& m_state;
    XMLFilePos m_pos = 0;
};

class Source final : public XERCES_CPP_NAMESPACE::InputSource {
public:
    Source(std::string_view memory, std::ifstream* file, InputState& state)
        : m_memory(memory), m_file(file), m_state(state)
    {
    }
    XERCES_CPP_NAMESPACE::BinInputStream* makeStream() const override { return new Stream(m_memory, m_file, m_state); }

private:
    std::string_view m_memory;
    std::ifstream* m_file;
    InputState& m_state;
};

} // namespace reading
} // namespace pmi
} // namespace zorv
