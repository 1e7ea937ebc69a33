// SPDX-License-Identifier: Apache-2.0
// The reader's fuzz property over files and directories of files given as
// arguments: the corpus the fuzzer starts from. Exits 1 at the first file
// for which it fails.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ReaderFuzz.h"

int main(int argc, char** argv)
{
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    for (int i = 1; i < argc; ++i) {
        if (fs::is_directory(argv[i])) {
            for (const auto& e : fs::recursive_directory_iterator(argv[i]))
                if (e.is_regular_file())
                    files.push_back(e.path());
        } else {
            files.emplace_back(argv[i]);
        }
    }
    zorv::fuzz::setReaderScratch(fs::temp_directory_path().string());
    for (const fs::path& f : files) {
        std::ifstream in(f, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string failure = zorv::fuzz::readerProperty(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                               bytes.size());
        if (!failure.empty()) {
            std::fprintf(stderr, "%s: %s\n", f.string().c_str(), failure.c_str());
            return 1;
        }
    }
    std::printf("%zu files meet the reader's property\n", files.size());
    return files.empty() ? 1 : 0;
}
