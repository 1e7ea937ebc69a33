// SPDX-License-Identifier: Apache-2.0
#include "pmi/read/Input.h"

#include <algorithm>
#include <cstring>

XERCES_CPP_NAMESPACE_USE

namespace zorv {
namespace pmi {
namespace reading {

XMLSize_t Stream::readBytes(XMLByte* const buffer, const XMLSize_t max)
{
    if (m_state.cutOff)
        return 0;
    std::size_t n = 0;
    if (m_file == nullptr) {
        n = static_cast<std::size_t>(std::min<std::uint64_t>(max, m_memory.size() - m_pos));
        std::memcpy(buffer, m_memory.data() + m_pos, n);
    } else {
        m_file->read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(max));
        n = static_cast<std::size_t>(m_file->gcount());
        if (m_file->bad()) {
            m_state.readFailed = true;
            m_state.cutOff = true;
            return 0;
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (buffer[i] == '<' || buffer[i] == '>') {
            m_state.run = 0;
        } else if (++m_state.run > m_state.maxRun) {
            m_state.overlong = true;
            m_state.cutOff = true;
            n = i;
            break;
        }
    }
    m_pos += n;
    return n;
}

} // namespace reading
} // namespace pmi
} // namespace zorv
