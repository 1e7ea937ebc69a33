// SPDX-License-Identifier: Apache-2.0
// Writes the manual page of zorv-pmi-check to the file given, at build time.
#include <fstream>
#include <iostream>

#include "Usage.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: zorv-pmi-check-man OUTPUT\n";
        return 2;
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << zorv::check::manPage(ZORV_VERSION);
    out.close();
    if (!out) {
        std::cerr << "zorv-pmi-check-man: cannot write " << argv[1] << '\n';
        return 1;
    }
    return 0;
}
