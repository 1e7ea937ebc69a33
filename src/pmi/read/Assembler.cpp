// SPDX-License-Identifier: Apache-2.0
#include "pmi/read/Assembly.h"

#include <memory>

XERCES_CPP_NAMESPACE_USE

namespace zorv {
namespace pmi {

// Nothing is refused: a text that is no number is kept (Real::isNumber()).
Assembler::Assembler(Sink& sink) : m_impl(std::make_unique<Impl>(sink, true)) {}
Assembler::~Assembler() = default;

void Assembler::startElement(const XMLCh* name, const Attributes& attributes, std::uint64_t line, std::uint64_t column)
{
    std::vector<XMLSize_t>& lengths = m_impl->lengths;
    lengths.resize(attributes.getLength());
    for (XMLSize_t i = 0; i < lengths.size(); ++i)
        lengths[i] = std::char_traits<XMLCh>::length(attributes.getValue(i));
    m_impl->start(name, std::char_traits<XMLCh>::length(name), attributes, lengths.data(), line, column);
}

void Assembler::endElement() { m_impl->end(); }

} // namespace pmi
} // namespace zorv
