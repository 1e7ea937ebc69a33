// SPDX-License-Identifier: Apache-2.0
// The workload's documents and files: a document made as the writer makes
// its own, the bare serializer, and the byte comparison of two files.

#include "Workload.h"

#include <fstream>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

#include <xercesc/framework/LocalFileFormatTarget.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLUni.hpp>

XERCES_CPP_NAMESPACE_USE

namespace zbench {

DOMDocument* newDocument()
{
    static constexpr XMLCh core[] = u"Core";
    static constexpr XMLCh document[] = u"Document";
    DOMImplementation* impl = XERCES_CPP_NAMESPACE::DOMImplementationRegistry::getDOMImplementation(core);
    return impl->createDocument(nullptr, document, nullptr, XMLPlatformUtils::fgMemoryManager);
}

void bareSerialize(DOMDocument* doc, const std::string& path, bool fsyncAfter)
{
    static constexpr XMLCh ls[] = u"LS";
    auto* impl = static_cast<DOMImplementationLS*>(
        XERCES_CPP_NAMESPACE::DOMImplementationRegistry::getDOMImplementation(ls));
    DOMLSSerializer* serializer = impl->createLSSerializer(XMLPlatformUtils::fgMemoryManager);
    serializer->getDomConfig()->setParameter(XMLUni::fgDOMWRTFormatPrettyPrint, true);
    DOMLSOutput* output = impl->createLSOutput(XMLPlatformUtils::fgMemoryManager);
    {
        LocalFileFormatTarget target(path.c_str(), XMLPlatformUtils::fgMemoryManager);
        output->setByteStream(&target);
        const bool ok = serializer->write(doc, output);
        target.flush();
        if (!ok)
            throw std::runtime_error("bare serializer failed on " + path);
    }
    output->release();
    serializer->release();
    if (fsyncAfter) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0 || ::fsync(fd) != 0)
            throw std::runtime_error("fsync failed on " + path);
        ::close(fd);
    }
}

void requireSameBytes(const std::string& a, const std::string& b, const char* what)
{
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    if (!fa || !fb)
        throw std::runtime_error(std::string(what) + ": cannot read " + (fa ? b : a));
    std::vector<char> ba(1 << 20), bb(1 << 20);
    std::uint64_t offset = 0;
    for (;;) {
        fa.read(ba.data(), static_cast<std::streamsize>(ba.size()));
        fb.read(bb.data(), static_cast<std::streamsize>(bb.size()));
        const auto na = static_cast<std::size_t>(fa.gcount()), nb = static_cast<std::size_t>(fb.gcount());
        const std::size_t common = std::min(na, nb);
        for (std::size_t i = 0; i < common; ++i) {
            if (ba[i] != bb[i]) {
                const std::size_t from = i >= 60 ? i - 60 : 0;
                const std::size_t to = std::min(common, i + 60);
                throw std::runtime_error(std::string(what) + ": " + a + " and " + b + " differ at byte " +
                                         std::to_string(offset + i) + "\n  " + std::string(ba.data() + from, to - from) +
                                         "\n  " + std::string(bb.data() + from, to - from));
            }
        }
        if (na != nb)
            throw std::runtime_error(std::string(what) + ": " + a + " and " + b + " differ in length after byte " +
                                     std::to_string(offset + common));
        if (na == 0)
            return;
        offset += na;
    }
}

} // namespace zbench
