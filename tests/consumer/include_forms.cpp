// SPDX-License-Identifier: Apache-2.0
// Both include forms reach the same headers, from an install as from a
// parent's source tree: the directory form for new code and the flat form
// that existing callers use, side by side in one translation unit; and both
// APIs, the classic writer and the typed one with its reader.
#include <ZORVXercesUtils/Format.h>
#include <ZORVXercesUtils/Pmi.h>
#include <ZORVXercesUtils/ZORVMiXMLWriter.h>
#include <ZORVXercesUtils/ZORVPMIEnums.h>
#include <ZORVXercesUtils/ZORVString.h>

#include "Format.h"
#include "Pmi.h"
#include "ZORVMiXMLWriter.h"
#include "ZORVPMIEnums.h"
#include "ZORVString.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <variant>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: include_forms FILE\n");
        return 2;
    }
    const std::string out = argv[1];
    try {
        // One symbol of each library: the writer, the string and the
        // enumerations (a static link needs all three, in order).
        ZORVMiXMLWriter writer(1.0);
        const ZORVString kind(ZORVPMIEnumUtils::ToString(ZORVPMICameraType_Orthographic), "UTF-8");
        writer.CreateChild(L"Include_Forms", kind, writer.GetRootElement());
        writer.Save(std::wstring(out.begin(), out.end()));

        // The typed API reads the file back and writes it again, the same.
        zorv::pmi::Document doc = zorv::pmi::read(out);
        if (doc.items.size() != 1 || !std::holds_alternative<zorv::pmi::Node>(doc.items[0])) {
            std::fprintf(stderr, "include_forms: the reader did not give back the one element\n");
            return 1;
        }
        zorv::pmi::Text text;
        text.text = "typed";
        doc.items.emplace_back(text);
        zorv::pmi::save(doc, out);
        if (zorv::pmi::read(out).items.size() != 2) {
            std::fprintf(stderr, "include_forms: the typed save lost an item\n");
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "include_forms: %s\n", e.what());
        return 1;
    } catch (...) {
        std::fprintf(stderr, "include_forms: the save failed\n");
        return 1;
    }
    return 0;
}
