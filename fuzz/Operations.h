// SPDX-License-Identifier: Apache-2.0
// The writer fuzzer's operations: each reads its arguments from the input,
// calls the writer, checks what it raised or returned, and updates the model.
#pragma once

#include <cstdint>

#include "Input.h"
#include "Model.h"

class ZORVMiXMLWriter;

namespace zorv::fuzz {

// Runs the operation of number `code` (modulo kOpCount) on `writer`.
void runOperation(ZORVMiXMLWriter& writer, Model& model, double scale, Reader& input, std::uint8_t code);

} // namespace zorv::fuzz
