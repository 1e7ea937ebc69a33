// SPDX-License-Identifier: Apache-2.0
// A host that writes one file after another, for the leak check (the tests
// labelled valgrind run it under valgrind): many writers in a row, each
// writing a mix of every kind of annotation and saving it, and now and then
// one whose work fails (a text that XML cannot carry, a missing directory, a
// null parent), with the exception caught and its message read, in the
// writer's scope and past it.
//
//   zorv-writer-loop [--writers=N] [--annotations=M] [--dir=DIR]
//
// Exits 0 when every save that should succeed did and every failure raised
// the exception it should; the scratch files go to DIR (default: a new
// directory under /tmp, removed at the end).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <exception>
#include <stdexcept>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <xercesc/dom/DOMLSException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLString.hpp>

#include "ZORVMiXMLWriter.h"
#include "ZorvSupport.h"

XERCES_CPP_NAMESPACE_USE

namespace {

int g_failures = 0;

void fail(const std::string& what)
{
    std::fprintf(stderr, "zorv-writer-loop: %s\n", what.c_str());
    ++g_failures;
}

using zorv::support::wideFromUtf8;

// Reads an XML exception's message the way a host's handler would; it must
// be readable even when the writer that raised it is gone.
std::string messageOf(const XMLException& e)
{
    char* text = XMLString::transcode(e.getMessage());
    std::string s = text != nullptr ? text : "";
    XMLString::release(&text);
    return s;
}

std::string messageOf(const DOMException& e)
{
    if (e.getMessage() == nullptr)
        return "";
    char* text = XMLString::transcode(e.getMessage());
    std::string s = text != nullptr ? text : "";
    XMLString::release(&text);
    return s;
}

void display(ZORVMiXMLWriter& w, DOMElement* annotation, double x, double y, int leaders)
{
    double place[9] = {x, y, 0.001 * leaders, 0, 0, 1, 1, 0, 0};
    DOMElement* info = w.WritePMIDisplayInfo(place, annotation);
    for (int l = 0; l < leaders; ++l) {
        double leader[6] = {x, y, 0.0, x - 0.01 * (l + 1), y + 0.005 * l, 0.0};
        w.WritePMILeaderInfo(leader, info, annotation);
    }
}

// `count` annotations of every kind in turn; values follow the writer's and
// the annotation's number.
void writeMix(ZORVMiXMLWriter& w, int writer, int count)
{
    DOMElement* root = w.GetRootElement();
    for (int k = 0; k < count; ++k) {
        const double x = 0.001 * k + 1e-6 * writer, y = -0.0005 * k;
        const std::wstring number = std::to_wstring(writer) + L"." + std::to_wstring(k);
        switch (k % 8) {
        case 0:
        case 1:
        case 2: {
            DOMElement* dim = w.WriteDimensionInfo(
                (L"Dimension " + number).c_str(), k % 16 == 1, ZORVPMIDimensionMainType_Distance,
                k % 3 == 2 ? ZORVPMIDimensionType_AngularBetweenPlanes : ZORVPMIDimensionType_LinearDistance,
                0.01 + 1e-5 * k, 0.0001, -0.0001, 2, L"+0.1", L"", (L"\u00d8 " + number).c_str(), 1);
            ZORVMiXMLWriter::AppendChild(root, dim);
            display(w, dim, x, y, 2);
            double line[6] = {x, 0, 0, x + 0.01, 0, 0};
            w.WriteDimensionExtremetiesInfo(line, dim);
            break;
        }
        case 3: {
            DOMElement* tol = w.WriteGeomtolAttributeInfo(
                ZORVPMIToleranceType_Position, ZORVPMIToleranceValueType_Diameter, 0.0002, 0.0, 0.0, 0.0,
                ZORVPMIToleranceModifier_MaximumMaterial, ZORVPMIToleranceModifier_None, 0.0, 0.0, k % 16 == 3,
                k % 16 == 3 ? nullptr : (L"4\u00d7 | A | B " + number).c_str(), 1);
            ZORVMiXMLWriter::AppendChild(root, tol);
            w.WriteCompositeGeomtolInfo(k % 16 == 11, ZORVPMIToleranceValueType_Diameter, 0.00005, 0.0, 0.0,
                                        ZORVPMIToleranceModifier_None, tol);
            display(w, tol, x, y, 1);
            break;
        }
        case 4: {
            double p1[3] = {x, y, 0.0}, p2[3] = {x, y, 0.003};
            DOMElement* target = w.WriteDatumTargetInfo(ZORVPMIDatumTargetType_Line, L"Spigot", (L"B" + number).c_str(),
                                                        p1, k % 16 == 4 ? nullptr : p2, root);
            display(w, target, x, y, 1);
            break;
        }
        case 5: {
            DOMElement* symbol = w.CreateRoughnessElement();
            ZORVMiXMLWriter::AppendChild(root, symbol);
            const int fields = 2 + k % 2;
            w.WriteNumberOfFieldsInRoughness(symbol, fields);
            for (int f = 1; f <= fields; ++f)
                w.WriteRoughnessFieldInfo(symbol, f, f == 1 ? L"Ra 0.8 \u00b5m" : L"");
            w.WriteRoughnessFooterInfo(symbol, ZORVPMIRoughnessApplicabilityType_SpecifiedSurface,
                                       ZORVPMIRoughnessObtentionType_MachiningMandatory, 0.001);
            display(w, symbol, x, y, 1);
            break;
        }
        case 6: {
            DOMElement* t = k % 16 == 6 ? w.WriteFlagNoteInfo((L"\u2460 Hardened " + number).c_str())
                                        : w.WriteTextInfo((L"All edges 0.5 \u00d7 45\u00b0, " + number).c_str());
            ZORVMiXMLWriter::AppendChild(root, t);
            display(w, t, x, y, k % 16 == 6 ? 1 : 0);
            break;
        }
        default: {
            DOMElement* capture = w.WriteCaptureInfo((L"View " + number).c_str(), k % 16 == 15, k == 7,
                                                     k % 16 == 7 ? L"Hidden: bolt holes" : L"");
            ZORVMiXMLWriter::AppendChild(root, capture);
            ZORVPMICameraType type = k % 16 == 7 ? ZORVPMICameraType_Perspective : ZORVPMICameraType_Orthographic;
            double camera[12] = {0, -0.5, 0.03, 0, 0, 0.03, 0, 1, 0, 0, 0, 1};
            double angle = 45, zoom = 1.0 + 0.01 * k;
            w.WriteCameraInfo((L"Camera " + number).c_str(), type, camera, angle, zoom, capture);
            double plane[6] = {0, 0, 0.001 * k, 0, 0, 1};
            w.WriteClippingPlaneInfo(capture, plane);
            break;
        }
        }
    }
}

bool exists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// A save that must fail because a text holds U+0001. `pastTheWriter`: the
// exception leaves the writer's scope before it is caught, so the writer is
// destroyed while it unwinds (the last writer of the process, here).
void unrepresentableText(const std::string& path, int writer, int count, bool pastTheWriter)
{
    bool raised = false;
    try {
        ZORVMiXMLWriter w(1000.0);
        writeMix(w, writer, count);
        ZORVMiXMLWriter::AppendChild(w.GetRootElement(), w.WriteTextInfo(L"bell \u0001 in a note"));
        if (pastTheWriter) {
            w.Save(wideFromUtf8(path));
        } else {
            try {
                w.Save(wideFromUtf8(path));
            } catch (const DOMLSException& e) {
                raised = e.code == DOMLSException::SERIALIZE_ERR;
                (void)messageOf(e);
            }
        }
    } catch (const DOMLSException& e) {
        raised = e.code == DOMLSException::SERIALIZE_ERR;
        (void)messageOf(e);
    }
    if (!raised)
        fail("a text holding U+0001 was saved without DOMLSException SERIALIZE_ERR");
}

// A save into a directory that does not exist, caught past the writer.
void missingDirectory(const std::string& dir, int writer, int count)
{
    bool raised = false;
    try {
        ZORVMiXMLWriter w(1000.0);
        writeMix(w, writer, count);
        w.Save(wideFromUtf8(dir + "/no such directory/out.xml"));
    } catch (const XMLPlatformUtilsException& e) {
        raised = !messageOf(e).empty();
    }
    if (!raised)
        fail("a save into a missing directory did not raise XMLPlatformUtilsException with a message");
}

// Null parents: refused with std::invalid_argument, in and past the writer's
// scope; the writer then saves what it has.
void nullParents(const std::string& path, int writer, int count)
{
    int raised = 0;
    try {
        ZORVMiXMLWriter w(1000.0);
        writeMix(w, writer, count);
        try {
            double line[6] = {0, 0, 0, 0.01, 0, 0};
            w.WriteDimensionExtremetiesInfo(line, nullptr);
        } catch (const std::invalid_argument&) {
            ++raised;
        }
        try {
            ZORVPMICameraType type = ZORVPMICameraType_Orthographic;
            double angle = 0, zoom = 1;
            w.WriteCameraInfo(L"Lost", type, nullptr, angle, zoom, nullptr);
        } catch (const std::invalid_argument&) {
            ++raised;
        }
        w.Save(wideFromUtf8(path));
        double p1[3] = {0, 0, 0};
        w.WriteDatumTargetInfo(ZORVPMIDatumTargetType_Point, L"", L"A1", p1, nullptr, nullptr);
    } catch (const std::invalid_argument& e) {
        if (std::strstr(e.what(), "WriteDatumTargetInfo") != nullptr)
            ++raised;
    }
    if (raised != 3)
        fail("null parents raised std::invalid_argument " + std::to_string(raised) + " times, not 3");
}

// Refusals from inside a write: an element name that is no XML name (on the
// code-page path, whose converted name must still be freed), and a tolerance
// note longer than the stack room holding a value that is no character.
void refusedTexts(int writer, int count)
{
    int raised = 0;
    ZORVMiXMLWriter w(1000.0);
    writeMix(w, writer, count);
    try {
        w.CreateChild(ZORVString("not a name", "US-ASCII"), w.GetRootElement());
    } catch (const DOMException& e) {
        raised += e.code == DOMException::INVALID_CHARACTER_ERR;
    }
    std::wstring note(300, L'x');
#if WCHAR_MAX > 0xFFFF
    note[200] = static_cast<wchar_t>(0x110000);
    try {
        w.WriteGeomtolAttributeInfo(ZORVPMIToleranceType_Flatness, ZORVPMIToleranceValueType_None, 0.0001, 0, 0, 0,
                                    ZORVPMIToleranceModifier_None, ZORVPMIToleranceModifier_None, 0, 0, false,
                                    note.c_str(), 0);
    } catch (const std::invalid_argument&) {
        ++raised;
    }
#else
    ++raised; // a 16-bit wchar_t holds no value above U+FFFF
#endif
    if (raised != 2)
        fail("refused texts raised " + std::to_string(raised) + " times, not 2");
}

// Copies share the document and hold their own share of the platform.
void copies(const std::string& path, int writer, int count)
{
    ZORVMiXMLWriter* original = new ZORVMiXMLWriter(1000.0);
    writeMix(*original, writer, count);
    ZORVMiXMLWriter copy(*original);
    ZORVMiXMLWriter assigned(1.0);
    assigned = copy;
    ZORVMiXMLWriter& same = assigned; // through a reference: clang warns of a spelled-out self-assignment
    assigned = same;
    delete original;
    writeMix(copy, writer, 8);
    assigned.Save(wideFromUtf8(path));
}

// The caller releases a writer's document itself; the writer and its copy
// must then neither release it again nor keep anything of it.
void callerReleases(const std::string& path, int writer, int count)
{
    {
        ZORVMiXMLWriter w(1000.0);
        writeMix(w, writer, count);
        ZORVMiXMLWriter copy(w);
        w.GetRootElement()->getOwnerDocument()->release();
    }
    ZORVMiXMLWriter next(1000.0);
    writeMix(next, writer, 8);
    next.Save(wideFromUtf8(path));
}

} // namespace

int main(int argc, char** argv)
{
    int writers = 1000;
    int annotations = 200;
    std::string dir;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--writers=", 0) == 0)
            writers = std::atoi(arg.c_str() + 10);
        else if (arg.rfind("--annotations=", 0) == 0)
            annotations = std::atoi(arg.c_str() + 14);
        else if (arg.rfind("--dir=", 0) == 0)
            dir = arg.substr(6);
        else {
            std::fprintf(stderr, "usage: zorv-writer-loop [--writers=N] [--annotations=M] [--dir=DIR]\n");
            return 2;
        }
    }
    if (writers < 1 || annotations < 1) {
        std::fprintf(stderr, "zorv-writer-loop: --writers and --annotations must be at least 1\n");
        return 2;
    }
    const bool ownDir = dir.empty();
    if (ownDir) {
        try {
            dir = zorv::support::makeTemporaryDirectory("zorv-writer-loop");
        } catch (const std::exception& e) {
            std::fprintf(stderr, "zorv-writer-loop: %s\n", e.what());
            return 2;
        }
    }
    const std::string path = dir + "/scratch.xml";

    // The failure paths, each a few times, spread over the run (with one
    // writer only, all of them once after it).
    const int every = writers >= 5 ? writers / 5 : 1;
    int saved = 0;
    try {
        for (int n = 0; n < writers; ++n) {
            ::unlink(path.c_str());
            {
                ZORVMiXMLWriter w(1000.0);
                writeMix(w, n, annotations);
                w.Save(wideFromUtf8(path));
            }
            if (!exists(path))
                fail("writer " + std::to_string(n) + " saved no file");
            ++saved;
            if (n % every == every / 2) {
                unrepresentableText(path, n, 16, false);
                unrepresentableText(path, n, 16, true);
                missingDirectory(dir, n, 16);
                nullParents(path, n, 16);
                refusedTexts(n, 16);
                copies(path, n, 16);
                callerReleases(path, n, 16);
            }
        }
        // The last writer of the run goes while its exception unwinds: the
        // platform's last Terminate is then left to the exit handler.
        unrepresentableText(path, writers, 16, true);
    } catch (const XMLException& e) {
        fail("unexpected XML exception: " + messageOf(e));
    } catch (const DOMException& e) {
        fail("unexpected DOM exception " + std::to_string(e.code) + ": " + messageOf(e));
    } catch (const std::exception& e) {
        fail(std::string("unexpected exception: ") + e.what());
    }

    ::unlink(path.c_str());
    if (ownDir)
        ::rmdir(dir.c_str());
    std::printf("zorv-writer-loop: %d writers of %d annotations saved, %d failures\n", saved, annotations, g_failures);
    return g_failures == 0 ? 0 : 1;
}
