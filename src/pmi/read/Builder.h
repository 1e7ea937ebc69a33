// SPDX-License-Identifier: Apache-2.0
// From the scratch tree of one item to its typed value.
// Private to the library.
#pragma once

#include <cstddef>

#include "Pmi.h"
#include "pmi/read/Scratch.h"

namespace zorv {
namespace pmi {
namespace reading {

// The typed item node `n` of the scratch stands for, if it has exactly the
// shape the writers give that item, and a Node otherwise.
Item buildItem(const Scratch& scratch, std::size_t n);

} // namespace reading
} // namespace pmi
} // namespace zorv
