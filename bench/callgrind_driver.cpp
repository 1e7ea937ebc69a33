// SPDX-License-Identifier: Apache-2.0
// A small driver for instruction counts under callgrind:
//
//   valgrind --tool=callgrind --toggle-collect=zbench_measured_build
//            bench_callgrind writer|bare N
//   valgrind --tool=callgrind --toggle-collect=zbench_measured_save
//            bench_callgrind save|bare_serializer|floor|pugixml N
//
// Only the measured function (and what it calls) is counted. Before it, the
// same mode runs once on a small document, so that lazy symbol binding and
// Xerces' first-use work are not counted. The saving modes save the writer's
// document of N annotations into the current directory: with Save, with a
// bare DOMLSSerializer to a LocalFileFormatTarget (no fsync), with the floor
// (Floor.cpp, fsync included), or with pugixml's save_file of a copy of the
// tree made before (Pugi.cpp, fsync included).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <xercesc/util/PlatformUtils.hpp>

#include "Workload.h"
#if ZORV_BENCH_PUGIXML
#include "Pugi.h"
#endif
#include "ZorvSupport.h"

XERCES_CPP_NAMESPACE_USE
using namespace zorv::bench;

extern "C" __attribute__((noinline)) void zbench_measured_build(int useWriter, const void* w, const void* bare,
                                                                std::size_t n, void* target)
{
    if (useWriter)
        buildWithWriter(*static_cast<ZORVMiXMLWriter*>(target), *static_cast<const Workload*>(w), n);
    else
        static_cast<const BareBuilder*>(bare)->build(static_cast<DOMDocument*>(target), n);
    __asm__ volatile("" ::: "memory");
}

enum SaveMode { kSave = 2, kBareSerializer, kFloor, kPugixml };

void saveOnce(int mode, ZORVMiXMLWriter& w, const void* tree, const char* path)
{
    switch (mode) {
    case kSave: w.Save(zorv::support::wideFromUtf8(path)); break;
    case kBareSerializer: bareSerialize(w.GetRootElement()->getOwnerDocument(), path); break;
    case kFloor: floorSave(w.GetRootElement()->getOwnerDocument(), path); break;
    default:
#if ZORV_BENCH_PUGIXML
        static_cast<const PugiTree*>(tree)->save(path);
#else
        (void)tree;
#endif
        break;
    }
}

extern "C" __attribute__((noinline)) void zbench_measured_save(int mode, void* writer, const void* tree,
                                                               const char* path)
{
    saveOnce(mode, *static_cast<ZORVMiXMLWriter*>(writer), tree, path);
    __asm__ volatile("" ::: "memory");
}

namespace {

// pugixml's copy of the writer's document, for the pugixml mode only.
#if ZORV_BENCH_PUGIXML
std::unique_ptr<PugiTree> treeFor(int mode, ZORVMiXMLWriter& w)
{
    if (mode != kPugixml)
        return nullptr;
    return std::make_unique<PugiTree>(w.GetRootElement()->getOwnerDocument());
}
#else
std::unique_ptr<int> treeFor(int, ZORVMiXMLWriter&) { return nullptr; }
#endif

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
    const char* modes[] = {"writer", "bare", "save", "bare_serializer", "floor", "pugixml"};
    int mode = -1;
    for (int m = 0; argc == 3 && m < 6; ++m)
        if (std::strcmp(argv[1], modes[m]) == 0)
            mode = m;
#if !ZORV_BENCH_PUGIXML
    if (mode == kPugixml) {
        std::fprintf(stderr, "%s: built without pugixml\n", argv[0]);
        return 2;
    }
#endif
    if (mode < 0) {
        std::fprintf(stderr, "usage: %s writer|bare|save|bare_serializer|floor|pugixml ANNOTATIONS\n", argv[0]);
        return 2;
    }
    const std::size_t n = std::strtoull(argv[2], nullptr, 10);
    XMLPlatformUtils::Initialize();
    {
        const Workload w;
        const BareBuilder bare(w);
        if (mode < 2) {
            const bool useWriter = mode == 0;
            buildOnce(useWriter, w, bare, 200, false); // warm-up: the whole mix, seven times over
            buildOnce(useWriter, w, bare, n, true);
        } else {
            const std::string path = std::string("callgrind_") + modes[mode] + ".xml";
            {
                ZORVMiXMLWriter small(kScaleFactor);
                buildWithWriter(small, w, 200);
                // Warm-up, outside the measured function.
                saveOnce(mode, small, treeFor(mode, small).get(), path.c_str());
            }
            ZORVMiXMLWriter writer(kScaleFactor);
            buildWithWriter(writer, w, n);
            const auto tree = treeFor(mode, writer);
            zbench_measured_save(mode, &writer, tree.get(), path.c_str());
            std::remove(path.c_str());
        }
    }
    XMLPlatformUtils::Terminate();
    return 0;
}
