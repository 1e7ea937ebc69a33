// SPDX-License-Identifier: Apache-2.0
// The code-page text path, declared beside its definition in
// CodePageText.cpp. Private to the library.
#pragma once

#include "TextConversion.h"

namespace zorv {
namespace detail {

// A ZORVString converted on the code-page path: to the process's multibyte
// code page, then read back in that same code page (CodePageText.cpp says
// how). Used only for the element names that callers give to CreateElement
// and to CreateChild(name, parent).
class CodePageText : public TextRoom<256> {
public:
    explicit CodePageText(const ZORVString& s);
    ~CodePageText();
    CodePageText(const CodePageText&) = delete;
    CodePageText& operator=(const CodePageText&) = delete;

    const XMLCh* c_str() const { return m_text != nullptr ? m_text : TextRoom<256>::c_str(); }

private:
    XMLCh* m_text = nullptr; // XMLString::transcode's result, when it read the bytes
};

} // namespace detail
} // namespace zorv
