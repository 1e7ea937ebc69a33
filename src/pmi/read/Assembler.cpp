// SPDX-License-Identifier: Apache-2.0
#include "pmi/read/Assembly.h"

#include <memory>

// Lets a caller's own Xerces parse drive the shared Impl: start tags are measured and passed on,
// end tags close the innermost open element, so calls must nest as the tags do.
XERCES_CPP_NAMESPACE_USE

namespace zorv {
namespace pmi {

// Nothing is refused: a text that is no number is kept (Real::isNumber()).
Assembler::Assembler(Sink& sink) : m_impl(std::make_unique<Impl>(sink, true)) {}
// Defined where Impl is complete, which deleting it through the unique_ptr requires.
Assembler::~Assembler() = default;

void Assembler::startElement(const XMLCh* name, const Attributes& attributes, std::uint64_t line, std::uint64_t column)
{
    std::vector<reading::AttributeView>& measured = m_impl->measured;
    // Shrinking keeps the capacity, so later elements reuse the buffer.
    measured.resize(attributes.getLength());
    for (XMLSize_t i = 0; i < measured.size(); ++i) {
        const XMLCh* const n = attributes.getQName(i);
        const XMLCh* const v = attributes.getValue(i);
        // The views borrow the parser's strings without copying them.
        measured[i] = {std::u16string_view(n, std::char_traits<XMLCh>::length(n)),
                       std::u16string_view(v, std::char_traits<XMLCh>::length(v))};
    }
    m_impl->start(name, std::char_traits<XMLCh>::length(name), measured.size(), measured.data(), line, column);
}

// With no element open, Impl::end() returns without effect.
void Assembler::endElement() { m_impl->end(); }

} // namespace pmi
} // namespace zorv
