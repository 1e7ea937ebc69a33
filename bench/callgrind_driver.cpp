// SPDX-License-Identifier: Apache-2.0
// A small driver for instruction counts under callgrind:
//
//   valgrind --tool=callgrind --toggle-collect=zbench_measured_build
//            bench_callgrind writer|bare N
//   valgrind --tool=callgrind --toggle-collect=zbench_measured_save
//            bench_callgrind save|bare_serializer N
//
// Only the measured function (and what it calls) is counted. Before it, the
// same mode runs once on a small document, so that lazy symbol binding and
// Xerces' first-use work are not counted. The saving modes save the writer's
// document of N annotations: with Save, or with a bare DOMLSSerializer to a
// LocalFileFormatTarget (no fsync), into the current directory.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <xercesc/util/PlatformUtils.hpp>

#include "Workload.h"
#include "ZorvSupport.h"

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

extern "C" __attribute__((noinline)) void zbench_measured_save(int useSave, void* writer, const char* path)
{
    auto* w = static_cast<ZORVMiXMLWriter*>(writer);
    if (useSave)
        w->Save(zorv::support::wideFromUtf8(path));
    else
        bareSerialize(w->GetRootElement()->getOwnerDocument(), path);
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
    const char* modes[] = {"writer", "bare", "save", "bare_serializer"};
    int mode = -1;
    for (int m = 0; argc == 3 && m < 4; ++m)
        if (std::strcmp(argv[1], modes[m]) == 0)
            mode = m;
    if (mode < 0) {
        std::fprintf(stderr, "usage: %s writer|bare|save|bare_serializer ANNOTATIONS\n", argv[0]);
        return 2;
    }
    const std::size_t n = std::strtoull(argv[2], nullptr, 10);
    XMLPlatformUtils::Initialize();
    {
        const Workload w;
        const BareBuilder bare(w);
        if (mode < 2) {
            const bool useWriter = mode == 0;
            buildOnce(useWriter, w, bare, 200, false);  // warm-up: the whole mix, seven times over
            buildOnce(useWriter, w, bare, n, true);
        } else {
            const bool useSave = mode == 2;
            const char* path = useSave ? "callgrind_save.xml" : "callgrind_bare_serializer.xml";
            {
                ZORVMiXMLWriter small(kScaleFactor);
                buildWithWriter(small, w, 200);
                // Warm-up, outside the measured function.
                if (useSave)
                    small.Save(zorv::support::wideFromUtf8(path));
                else
                    bareSerialize(small.GetRootElement()->getOwnerDocument(), path);
            }
            ZORVMiXMLWriter writer(kScaleFactor);
            buildWithWriter(writer, w, n);
            zbench_measured_save(useSave, &writer, path);
            std::remove(path);
        }
    }
    XMLPlatformUtils::Terminate();
    return 0;
}
