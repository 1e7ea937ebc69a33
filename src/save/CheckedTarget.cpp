// SPDX-License-Identifier: Apache-2.0
#include "CheckedTarget.h"

#include <cstring>

#include "SaveError.h"

XERCES_CPP_NAMESPACE_USE

namespace zorv::save {

void CheckedTarget::writeChars(const XMLByte* const bytes, const XMLSize_t count, XMLFormatter* const)
{
    // The formatter hands over most of the document a byte or two at a
    // time (brackets, quotes, blanks): those go straight into the buffer.
    if (count - 1 < 2 && m_used + 2 <= sizeof m_buffer && !m_error) { // count is 1 or 2
        m_buffer[m_used] = bytes[0];
        if (count == 2)
            m_buffer[m_used + 1] = bytes[1];
        m_used += count;
        return;
    }
    if (m_error)
        return;
    if (count > sizeof m_buffer - m_used) {
        drain();
        if (count > sizeof m_buffer) {
            write(bytes, count);
            return;
        }
    }
    std::memcpy(m_buffer + m_used, bytes, count);
    m_used += count;
}

void CheckedTarget::check() const
{
    if (m_error)
        throwSaveError(XMLExcepts::File_CouldNotWriteToFile, "cannot write", m_path, m_error);
}

void CheckedTarget::write(const XMLByte* p, std::size_t n)
{
    m_error = m_sink.write(p, n);
    if (m_error && m_throws)
        check();
}

} // namespace zorv::save
