// SPDX-License-Identifier: Apache-2.0
// pugixml's save of a copy of a DOM document (Pugi.cpp); built only where
// pugixml is installed (Debian: libpugixml-dev), ZORV_BENCH_PUGIXML.
#pragma once

#include <memory>
#include <string>

#include <xercesc/dom/DOM.hpp>

namespace zorv::bench {

class PugiTree {
public:
    // Copies `doc`, a document of elements and attributes, into pugixml's tree.
    explicit PugiTree(const XERCES_CPP_NAMESPACE::DOMDocument* doc);
    ~PugiTree();
    PugiTree(const PugiTree&) = delete;
    PugiTree& operator=(const PugiTree&) = delete;

    // save_file to `path`, pretty-printed with two spaces a level, then fsync.
    void save(const std::string& path) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace zorv::bench
