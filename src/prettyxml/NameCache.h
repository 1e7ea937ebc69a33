// SPDX-License-Identifier: Apache-2.0
// The own serializer's names (PrettyXml.cpp): an element or attribute name
// checked and encoded once, then copied.
//
// The DOM keeps one copy of each name for its document, so the UTF-8 of the
// names met last is kept by the name's address: most names are neither
// checked again nor encoded again, only copied. A slot is a hit only when it
// holds the very address asked for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <xercesc/util/XMLChar.hpp>

#include "prettyxml/Escaping.h"
#include "prettyxml/OutputBuffer.h"

namespace zorv::detail {

class NameCache {
public:
    struct Slot {
        const XMLCh* name = nullptr;
        std::uint8_t length = 0;
        XMLByte bytes[48]; // longer names are encoded each time
    };
    static constexpr std::size_t kSlots = 256;
    using Slots = Slot[kSlots];

    // Keeps its names in `slots`, which the caller owns (the walk takes one
    // heap block for the buffer and the name cache together).
    explicit NameCache(Slots& slots) : m_slots(slots) {}

    NameCache(const NameCache&) = delete;
    NameCache& operator=(const NameCache&) = delete;

    // Writes the name `s` into `out`; false, having written nothing, for one
    // that is not an XML 1.0 Name (whatever Xerces makes of it, the own
    // serializer does not try).
    bool write(OutputBuffer& out, const XMLCh* s)
    {
        Slot& slot = m_slots[(reinterpret_cast<std::uintptr_t>(s) >> 4) % kSlots];
        if (slot.name == s && s != nullptr) {
            out.putFirst(slot.bytes, slot.length);
            return true;
        }
        if (s == nullptr || !XERCES_CPP_NAMESPACE::XMLChar1_0::isValidName(s))
            return false;
        XMLByte* const start = out.pos();
        const std::size_t drains = out.drains();
        Escaping::writeName(out, s);
        const std::size_t length = static_cast<std::size_t>(out.pos() - start);
        // Kept only when it stands whole in the buffer and fits its slot.
        if (out.drains() == drains && length <= sizeof slot.bytes) {
            slot.name = s;
            slot.length = static_cast<std::uint8_t>(length);
            std::memcpy(slot.bytes, start, length);
        }
        return true;
    }

private:
    Slot* m_slots;
};

} // namespace zorv::detail
