// A small driver for instruction counts under callgrind:
//
//   valgrind --tool=callgrind --toggle-collect=zbench_measured_build
//            bench_callgrind writer|bare N
//
// Only zbench_measured_build (and what it calls) is counted. Before it, the
// same mode builds and releases a small document once, so that lazy symbol
// binding and Xerces' first-use work are not counted.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <xercesc/util/PlatformUtils.hpp>

#include "Workload.h"

XERCES_CPP_NAMESPACE_USE
using namespace zbench;

extern "C" __attribute__((noinline)) void zbench_measured_build(int useWriter, const void* w, const void* bare,
                                                                std::size_t n, void* target)
{
    if (useWriter)
        buildWithWriter(*static_cast<ZORVMiXMLWriter*>(target), *static_cast<const Workload*>(w), n);
    else
        static_cast<const BareBuilder*>(bare)->build(static_cast<DOMDocument*>(target), n);
    __asm__ volatile("" ::: "memory");
}

namespace {

void buildOnce(bool useWriter, const Workload& w, const BareBuilder& bare, std::size_t n, bool measured)
{
    if (useWriter) {
        auto writer = std::make_unique<ZORVMiXMLWriter>(kScaleFactor);
        if (measured)
            zbench_measured_build(1, &w, &bare, n, writer.get());
        else
            buildWithWriter(*writer, w, n);
    } else {
        DOMDocument* doc = newDocument();
        if (measured)
            zbench_measured_build(0, &w, &bare, n, doc);
        else
            bare.build(doc, n);
        doc->release();
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3 || (std::strcmp(argv[1], "writer") != 0 && std::strcmp(argv[1], "bare") != 0)) {
        std::fprintf(stderr, "usage: %s writer|bare ANNOTATIONS\n", argv[0]);
        return 2;
    }
    const bool useWriter = std::strcmp(argv[1], "writer") == 0;
    const std::size_t n = std::strtoull(argv[2], nullptr, 10);
    XMLPlatformUtils::Initialize();
    {
        const Workload w;
        const BareBuilder bare(w);
        buildOnce(useWriter, w, bare, 200, false);  // warm-up: the whole mix, twice over
        buildOnce(useWriter, w, bare, n, true);
    }
    XMLPlatformUtils::Terminate();
    return 0;
}
