// SPDX-License-Identifier: Apache-2.0
// pugixml's save of the same tree, the other library the save is held
// against: a pugi::xml_document made once, node for node from the DOM, each
// element's attributes in the order of its named node map (the order Xerces
// writes them), with a declaration node of the same three pseudo-attributes.
// Timed is only save_file + fsync: pugixml builds nothing while saving.

#include "Pugi.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

#include <pugixml.hpp>

#include "ZorvSupport.h"

XERCES_CPP_NAMESPACE_USE

namespace zorv::bench {

namespace {

std::string utf8(const XMLCh* s) { return zorv::support::utf8FromUtf16(s); }

void copyElement(const DOMNode* from, pugi::xml_node parent)
{
    pugi::xml_node to = parent.append_child(utf8(from->getNodeName()).c_str());
    const DOMNamedNodeMap* attributes = from->getAttributes();
    for (XMLSize_t i = 0; i < attributes->getLength(); ++i) {
        const DOMNode* a = attributes->item(i);
        to.append_attribute(utf8(a->getNodeName()).c_str()).set_value(utf8(a->getNodeValue()).c_str());
    }
    for (const DOMNode* c = from->getFirstChild(); c != nullptr; c = c->getNextSibling()) {
        if (c->getNodeType() != DOMNode::ELEMENT_NODE)
            throw std::runtime_error("pugixml copy: the workload's documents hold elements only");
        copyElement(c, to);
    }
}

} // namespace

struct PugiTree::Impl {
    pugi::xml_document doc;
};

PugiTree::PugiTree(const DOMDocument* doc) : m_impl(std::make_unique<Impl>())
{
    pugi::xml_node declaration = m_impl->doc.append_child(pugi::node_declaration);
    declaration.append_attribute("version").set_value("1.0");
    declaration.append_attribute("encoding").set_value("UTF-8");
    declaration.append_attribute("standalone").set_value("no");
    copyElement(doc->getDocumentElement(), m_impl->doc);
}

PugiTree::~PugiTree() = default;

void PugiTree::save(const std::string& path) const
{
    // Two spaces a level, as Xerces' pretty printer; UTF-8; no BOM.
    if (!m_impl->doc.save_file(path.c_str(), "  ", pugi::format_indent, pugi::encoding_utf8))
        throw std::runtime_error("pugixml: save_file failed on " + path);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0)
        throw std::runtime_error("pugixml: fsync failed on " + path + ": " + std::strerror(errno));
    ::close(fd);
}

} // namespace zorv::bench
