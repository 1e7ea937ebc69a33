// SPDX-License-Identifier: Apache-2.0
// Writes one dimension with its display geometry, one leader and its
// dimension line, and one saved view with a camera, then saves the file.
#include <cstdio>
#include <exception>
#include <string>

#include "ZORVMiXMLWriter.h"

XERCES_CPP_NAMESPACE_USE

int main(int argc, char** argv)
{
    const std::string out = argc > 1 ? argv[1] : "usage.xml";
    try {
        ZORVMiXMLWriter writer(1000.0); // model in metres, file in millimetres
        DOMElement* root = writer.GetRootElement();

        // A 25 mm diameter, +0.1/-0.05, appended under the root.
        DOMElement* dim = writer.WriteDimensionInfo(L"DIM-1", false, ZORVPMIDimensionMainType_Diameter,
                                                    ZORVPMIDimensionType_Diameter, 0.025, 0.0001, -0.00005, 2, L"+0.1",
                                                    L"-0.05", L"\u00d825 \u00b10.1", 1);
        ZORVMiXMLWriter::AppendChild(root, dim);

        // Where it is shown: point (scaled), plane normal and direction (not).
        double display[9] = {0.1, 0.02, 0.0, 0, 0, 1, 1, 0, 0};
        DOMElement* info = writer.WritePMIDisplayInfo(display, dim);
        // A leader from the feature (its head, where the arrowhead is) to the text.
        double leader[6] = {0.1125, 0.0, 0.0, 0.1, 0.02, 0.0};
        writer.WritePMILeaderInfo(leader, info, dim);
        double line[6] = {0.0875, 0.0, 0.0, 0.1125, 0.0, 0.0};
        writer.WriteDimensionExtremetiesInfo(line, dim);

        // A saved view with its camera.
        DOMElement* capture = writer.WriteCaptureInfo(L"Front", false, true, L"");
        ZORVMiXMLWriter::AppendChild(root, capture);
        ZORVPMICameraType type = ZORVPMICameraType_Orthographic;
        double camera[12] = {0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1};
        double viewAngle = 30, zoom = 1;
        writer.WriteCameraInfo(L"Front camera", type, camera, viewAngle, zoom, capture);

        writer.Save(out); // a UTF-8 path
    } catch (const std::exception& e) {
        // Every error of the library is a std::exception whose what() names
        // the operation and the cause, e.g. "ZORVMiXMLWriter::Save: cannot
        // create a temporary file for '/no/such/dir/usage.xml': No such file
        // or directory". The
        // Xerces types it is too (DOMException, XMLPlatformUtilsException)
        // may be caught first where their codes matter.
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    }
    std::printf("wrote %s\n", out.c_str());
    return 0;
}
