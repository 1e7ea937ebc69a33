// SPDX-License-Identifier: Apache-2.0
// The seam through which tests of saving fail file operations. Every file
// operation of a save is written ZORV_FILE_OP("name", call), or
// ZORV_FILE_OP_ON("name", fd, call) where the descriptor it works on says
// which file it is. In the library as shipped that is the call and nothing
// else. A test that wants to fail operations compiles the save's sources
// itself with ZORV_FILE_FAULTS defined and defines the two functions below:
// each operation then asks fileFault first, and each temporary's random
// letters pass through fileName.
#pragma once

#include <cstddef>

#if defined(ZORV_FILE_FAULTS)

#include <cerrno>

namespace zorv {
namespace faults {

// Defined by the test. Called with the operation's name and its descriptor
// (-1 where none is given) before it runs; a non-zero result fails the
// operation with that errno value, without running it; zero runs it.
int fileFault(const char* operation, int fd);

// Defined by the test: may overwrite the `count` random letters of a
// temporary's name before it is used.
void fileName(char* letters, std::size_t count);

inline bool failed(const char* operation, int fd)
{
    if (const int err = fileFault(operation, fd)) {
        errno = err;
        return true;
    }
    return false;
}

} // namespace faults
} // namespace zorv

#define ZORV_FILE_OP(name, call) (::zorv::faults::failed(name, -1) ? -1 : (call))
#define ZORV_FILE_OP_ON(name, fd, call) (::zorv::faults::failed(name, fd) ? -1 : (call))
#define ZORV_FILE_NAME(letters, count) ::zorv::faults::fileName(letters, count)

#else

#define ZORV_FILE_OP(name, call) ((void)(name), (call))
#define ZORV_FILE_OP_ON(name, fd, call) ((void)(name), (call))
#define ZORV_FILE_NAME(letters, count) ((void)(letters), (void)(count))

#endif
