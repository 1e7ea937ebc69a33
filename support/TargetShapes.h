// SPDX-License-Identifier: Apache-2.0
// The shapes of a save's target that the save tests and the fuzzer both
// make: what is at the path a save is given, made once here. Needs POSIX,
// not Xerces.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace zorv {
namespace support {

// What is at "out.xml" of a directory before a save to it.
enum class TargetShape {
    Nothing,      // nothing: the save creates out.xml
    Previous,     // a previous file
    Link,         // out.xml -> target.xml (a relative link), a previous file
    LinkChain,    // out.xml -> <dir>/link.xml (absolute) -> target.xml (relative), a previous file
    DanglingLink, // out.xml -> target.xml, which does not exist: the save creates it
    Fifo,         // a FIFO, which a save writes in place
    LinkLoop,     // out.xml -> out.xml, which a save must refuse
};

struct MadeTarget {
    std::string path;               // <dir>/out.xml, the path to give the save
    std::string file;               // the file that the save replaces or creates
    std::vector<std::string> names; // what the directory then holds, sorted
};

// Makes `shape` in `dir`, which holds nothing of the names above. A
// previous file holds `previous` with mode `mode`; it and a FIFO (mode
// `mode` too) are given to `owner` unless that is (uid_t)-1. The links stay
// the maker's. Throws std::system_error naming what could not be made.
MadeTarget makeTarget(TargetShape shape, const std::string& dir, std::string_view previous, mode_t mode,
                      uid_t owner = static_cast<uid_t>(-1));

} // namespace support
} // namespace zorv
