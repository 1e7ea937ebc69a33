// SPDX-License-Identifier: Apache-2.0
// The code-page text path: a ZORVString converted to the process's multibyte
// code page, then read back by the XML library in its local code page. Only the
// element names that callers give to CreateElement and CreateChild(name,
// parent) take this path.

#include <cstddef>
#include <memory>
#include <stdexcept>

#include <xercesc/util/XMLString.hpp>

#include "TextConversion.h"

XERCES_CPP_NAMESPACE_USE

namespace zorv {
namespace detail {

CodePage::CodePage(const ZORVString& s)
{
    const int size = s.getConvertToMBCSSize(nullptr);
    if (size <= 0)
        throw std::length_error("ZORVString reported a code-page size below 1");
    char local[256];
    std::unique_ptr<char[]> heap;
    char* bytes = local;
    if (static_cast<std::size_t>(size) > sizeof local) {
        heap.reset(new char[static_cast<std::size_t>(size)]);
        bytes = heap.get();
    }
    s.convertToMBCS(bytes, size, nullptr, false);
    bytes[size - 1] = '\0';
    m_text = XMLString::transcode(bytes);
}

CodePage::~CodePage() { XMLString::release(&m_text); }

} // namespace detail
} // namespace zorv
