// SPDX-License-Identifier: Apache-2.0
// A share of the XML platform for work of the library that makes no writer
// (the typed API's save and streaming writer): counted as a caller's
// zorv::pmi::XmlPlatform is, with the writers' shares under their lock, so
// that the last one ends the platform only once no exception of it is in
// flight. Private to the library.
#pragma once

namespace zorv {
namespace detail {

class PlatformShare {
public:
    PlatformShare();
    ~PlatformShare();
    PlatformShare(const PlatformShare&) = delete;
    PlatformShare& operator=(const PlatformShare&) = delete;
};

} // namespace detail
} // namespace zorv
