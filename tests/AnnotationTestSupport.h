// SPDX-License-Identifier: Apache-2.0
// Small helpers shared by the annotation tests.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "TestSupport.h"

namespace zorv::test {

// The saved root: "Document" with exactly these children.
inline Node Document(std::vector<Node> children = {}) { return Node("Document", {}, std::move(children)); }

} // namespace zorv::test
