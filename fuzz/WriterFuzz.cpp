// SPDX-License-Identifier: Apache-2.0
// The writer fuzzer's harness; WriterFuzz.h describes the input and the
// property.

#include "WriterFuzz.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <xercesc/util/PlatformUtils.hpp>

#include "Input.h"
#include "Model.h"
#include "Operations.h"
#include "SaveChecks.h"
#include "ZORVMiXMLWriter.h"

XERCES_CPP_NAMESPACE_USE

namespace zorv::fuzz {

namespace {

const char* const kOpNames[kOpCount] = {
    "CreateElement",
    "CreateChild",
    "CreateChild(value)",
    "CreateChild(attribute)",
    "AppendChild",
    "SetAttribute",
    "WriteDimensionInfo",
    "WriteGeomtolAttributeInfo",
    "WriteCompositeGeomtolInfo",
    "WriteDatumTargetInfo",
    "CreateRoughnessElement",
    "WriteNumberOfFieldsInRoughness",
    "WriteRoughnessFieldInfo",
    "WriteRoughnessFooterInfo",
    "WriteTextInfo",
    "WriteFlagNoteInfo",
    "WritePMIDisplayInfo",
    "WritePMILeaderInfo",
    "WriteDimensionExtremetiesInfo",
    "WriteCaptureInfo",
    "WriteCaptureHiddenTextInfo",
    "WriteClippingPlaneInfo",
    "WriteCameraInfo",
    "Save",
    "DOM node",
    "nested CreateChild",
};

} // namespace

// ---- Entry points ---------------------------------------------------------------------

void initialize(Options options, bool fromEnvironment)
{
    g_options = options;
    if (fromEnvironment) {
        const char* verbose = std::getenv("ZORV_FUZZ_VERBOSE");
        if (verbose != nullptr && *verbose != '\0' && *verbose != '0')
            g_options.verbose = true;
    }
    // Element names take the process's code page: the model assumes the C
    // locale's, ASCII.
    std::setlocale(LC_ALL, "C");

    // A tmpfs keeps the fsync of every save cheap.
    std::string base = "/dev/shm";
    if (const char* t = std::getenv("ZORV_FUZZ_SCRATCH"))
        base = t;
    struct stat st;
    if (::stat(base.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || ::access(base.c_str(), W_OK) != 0)
        base = std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "/tmp";
    std::string pattern = base + "/zorv-fuzz.XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) == nullptr) {
        std::fprintf(stderr, "zorv-fuzz: cannot make a scratch directory under %s\n", base.c_str());
        std::exit(2);
    }
    g_scratchDir = buf.data();
    g_scratchFile = g_scratchDir + "/out.xml";
    g_scratchFileWide.assign(g_scratchFile.begin(), g_scratchFile.end());
    std::atexit(removeScratch);

    // One share of the platform for the whole process, so that each input
    // does not start and stop it (the writers' own shares still come and go,
    // and their documents are still released with the last writer).
    XMLPlatformUtils::Initialize();
}

void runOne(const std::uint8_t* data, std::size_t size)
{
    Reader in(data, size);
    const double scale = in.number();
    const std::uint8_t finalLimit = in.byte();
    const std::uint8_t finalShape = in.byte();
    ZORVMiXMLWriter writer(scale);
    DOMElement* root = writer.GetRootElement();
    if (root == nullptr)
        violated("a new writer has no root element");
    Model model(root);
    g_run = Run{&model, -1, "start"};
    for (int n = 0; !in.atEnd() && !model.full(); ++n) {
        const std::uint8_t code = in.byte();
        g_run.opNumber = n;
        g_run.opName = kOpNames[code % kOpCount];
        runOperation(writer, model, scale, in, code);
        if (writer.GetRootElement() != root)
            violated("GetRootElement() no longer returns the root element");
    }
    g_run.opNumber = -1;
    g_run.opName = "final Save";
    save(writer, model, finalLimit, finalShape);
    g_run = Run{};
}

} // namespace zorv::fuzz
