// SPDX-License-Identifier: Apache-2.0
// The seam through which tests of saving fail file operations. Every file
// operation of a save is written ZORV_FILE_OP("name", call). In the library
// as shipped that is the call and nothing else. A test that wants to fail
// operations compiles Save.cpp itself with ZORV_FILE_FAULTS defined and
// defines zorv::faults::fileFault: each operation then asks it first.
#pragma once

#if defined(ZORV_FILE_FAULTS)

#include <cerrno>

namespace zorv {
namespace faults {

// Defined by the test. Called with the operation's name before it runs; a
// non-zero result fails the operation with that errno value, without running
// it; zero runs it.
int fileFault(const char* operation);

inline bool failed(const char* operation)
{
    if (const int err = fileFault(operation)) {
        errno = err;
        return true;
    }
    return false;
}

} // namespace faults
} // namespace zorv

#define ZORV_FILE_OP(name, call) (::zorv::faults::failed(name) ? -1 : (call))

#else

#define ZORV_FILE_OP(name, call) ((void)(name), (call))

#endif
