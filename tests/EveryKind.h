// SPDX-License-Identifier: Apache-2.0
// A document with an item of every kind that the format's root may hold,
// made from the format's table alone (src/format/Vocabulary.h): a kind added
// to the table is in it without a fixture to mend, so every reader and
// checker of items meets it in the tests.
#pragma once

#include <string>

namespace zorv::test {

// Each item as the writers shape it: every run of each list of the table
// once (the first of alternatives), each value in its element's form ("x"
// for texts, "Invalid" for enumeration names, which every enumeration
// has), no attributes. Valid against the schema.
std::string everyKindDocument();

} // namespace zorv::test
