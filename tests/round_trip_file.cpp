// SPDX-License-Identifier: Apache-2.0
// zorv-round-trip FILE...: reads each file with the typed reader, saves what
// it read at scale factor 1 beside it, and fails unless the bytes are the
// file's own and the file held no element the reader had to keep generic.
#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <string>
#include <variant>

#include <ZORVXercesUtils/Pmi.h>

namespace {

std::string bytesOf(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

} // namespace

int main(int argc, char** argv)
{
    int failures = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string path = argv[i];
        try {
            const zorv::pmi::Document d = zorv::pmi::read(path);
            std::size_t generic = 0;
            for (const zorv::pmi::Item& item : d.items)
                generic += std::holds_alternative<zorv::pmi::Node>(item) ? 1 : 0;
            const std::string again = path + ".again.xml";
            zorv::pmi::save(d, again);
            const bool same = bytesOf(again) == bytesOf(path);
            std::remove(again.c_str());
            std::printf("%s: %zu items, %zu generic, %s\n", path.c_str(), d.items.size(), generic,
                        same ? "the same bytes" : "DIFFERENT BYTES");
            if (!same || generic != 0)
                ++failures;
        } catch (const std::exception& e) {
            std::printf("%s: %s\n", path.c_str(), e.what());
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
