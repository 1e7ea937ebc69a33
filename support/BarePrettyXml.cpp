// SPDX-License-Identifier: Apache-2.0
#include "BarePrettyXml.h"

#include <memory>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLUni.hpp>

// Looks up Xerces' load/save DOM implementation, builds a serializer and a byte output around the
// caller's target, and writes the node through them in one call.
XERCES_CPP_NAMESPACE_USE

namespace zorv {
namespace support {

bool writeBarePrettyXml(const DOMNode* node, XMLFormatTarget& target)
{
    static constexpr XMLCh kLs[] = u"LS";
    auto* impl = static_cast<DOMImplementationLS*>(DOMImplementationRegistry::getDOMImplementation(kLs));
    // Objects from this factory are given back with release(), not delete, so each unique_ptr
    // carries a deleter that calls it.
    const std::unique_ptr<DOMLSSerializer, void (*)(DOMLSSerializer*)> serializer(
        impl->createLSSerializer(XMLPlatformUtils::fgMemoryManager), [](DOMLSSerializer* s) { s->release(); });
    serializer->getDomConfig()->setParameter(XMLUni::fgDOMWRTFormatPrettyPrint, true);
    const std::unique_ptr<DOMLSOutput, void (*)(DOMLSOutput*)> output(
        impl->createLSOutput(XMLPlatformUtils::fgMemoryManager), [](DOMLSOutput* o) { o->release(); });
    output->setByteStream(&target);
    return serializer->write(node, output.get());
}

} // namespace support
} // namespace zorv
