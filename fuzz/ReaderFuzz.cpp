// SPDX-License-Identifier: Apache-2.0
#include "ReaderFuzz.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string_view>

#include "Pmi.h"

namespace zorv {
namespace fuzz {

namespace {

// Process-wide; set it through setReaderScratch before the first readerProperty call, or saves go
// to /tmp.
std::string g_scratch = "/tmp";

std::string savedBytes(const pmi::Document& d, const std::string& path)
{
    pmi::save(d, path, 1.0);
    // Binary mode keeps newline translation from altering the bytes that get compared.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

void setReaderScratch(const std::string& directory) { g_scratch = directory; }

std::string readerProperty(const std::uint8_t* data, std::size_t size)
{
    pmi::Document first;
    try {
        // Only pmi::Error counts as a refusal; any other exception leaves this function uncaught.
        first = pmi::readMemory(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const pmi::Error&) {
        return ""; // refused: what the reader may do with any input
    }
    // The name is fixed, so processes running at once need separate scratch directories.
    const std::string path = g_scratch + "/zorv-fuzz-reader.xml";
    std::string once, twice;
    try {
        // The input may be formatted differently from what save writes, so this first save is the
        // baseline, not the input.
        once = savedBytes(first, path);
        // Overwrites the same file, which is fine because once already holds the first bytes. A
        // pmi::Error here is a failure, since the library wrote this text itself.
        twice = savedBytes(pmi::readMemory(once), path);
    } catch (const std::exception& e) {
        std::remove(path.c_str());
        return std::string("an accepted document does not come back through save and read: ") + e.what();
    }
    std::remove(path.c_str());
    if (once != twice)
        return "save(read(save(read(input)))) differs from save(read(input)):\n--- once\n" + once + "\n--- twice\n" +
               twice;
    return "";
}

} // namespace fuzz
} // namespace zorv
