// SPDX-License-Identifier: Apache-2.0
// The null-argument check of every writer (defined in Primitives.cpp).
// Private to the library.
#pragma once

namespace zorv {
namespace detail {

// Throws std::invalid_argument naming the operation and the argument.
[[noreturn]] void throwNull(const char* operation, const char* argument);

template <class T>
inline void requireNonNull(const T* p, const char* operation, const char* argument)
{
    if (p == nullptr)
        throwNull(operation, argument);
}

} // namespace detail
} // namespace zorv
