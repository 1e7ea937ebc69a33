// SPDX-License-Identifier: Apache-2.0
// The writer fuzzer's saves and what it checks after each: the file read
// back is the model's document, or a failed save left the previous file and
// no temporary; the shapes of what is at the path before a save.
#pragma once

#include <cstdint>
#include <string>

#include "Model.h"

class ZORVMiXMLWriter;

namespace zorv::fuzz {

extern std::string g_scratchDir;
extern std::string g_scratchFile; // <dir>/out.xml
extern std::wstring g_scratchFileWide;

// Saves `writer`'s document with the file size limit and the shape the two
// bytes choose, and checks the outcome against `model`.
void save(ZORVMiXMLWriter& writer, Model& model, std::uint8_t limitByte, std::uint8_t shapeByte);

} // namespace zorv::fuzz
