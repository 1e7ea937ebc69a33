// SPDX-License-Identifier: Apache-2.0
// Validates an XML file against the PMI file schema with Xerces' own
// validating parser. Link `zorv_schema_check` to use it:
//
//     EXPECT_EQ(zorv::test::schemaErrors(path), "");
//
// The function starts and stops its own share of the Xerces platform, so it
// may be called with or without a writer alive.
#pragma once

#include <string>

namespace zorv::test {

// The schema in the source tree.
std::string schemaPath();

// Empty when `xmlPath` is valid against the schema; otherwise one line per
// error, "line:column: message" (schema errors are prefixed with the
// schema's path). A file that cannot be read is an error too.
std::string schemaErrors(const std::string& xmlPath);
std::string schemaErrors(const std::string& xmlPath, const std::string& xsdPath);

} // namespace zorv::test
