// SPDX-License-Identifier: Apache-2.0
// The README's usage example through the typed API: one dimension with its
// display geometry, one leader and its dimension line, and one saved view
// with a camera. Every field is named; nothing is written back.
#include <cstdio>
#include <exception>
#include <string>

#include <ZORVXercesUtils/Pmi.h>

namespace pmi = zorv::pmi;

int main(int argc, char** argv)
{
    const std::string out = argc > 1 ? argv[1] : "typed.xml";
    try {
        pmi::Document doc;

        // A 25 mm diameter, +0.1/-0.05: the model is in metres.
        pmi::Dimension dim;
        dim.name = "DIM-1";
        dim.mainType = ZORVPMIDimensionMainType_Diameter;
        dim.subType = ZORVPMIDimensionType_Diameter;
        dim.value = 0.025;
        dim.upperLimit = 0.0001; // signed deviations from the value
        dim.lowerLimit = -0.00005;
        dim.precision = 2;
        dim.upperText = "+0.1";
        dim.lowerText = "-0.05";
        dim.note = "\u00d825 \u00b10.1";
        dim.validity = 1;
        // Where it is shown: the text's point, its plane's normal and its
        // direction; one leader from the feature (head) to the text (tail).
        pmi::DisplayInformation shown;
        shown.placement = pmi::Placement{{0.1, 0.02, 0.0}, {0, 0, 1}, {1, 0, 0}};
        shown.leaders.push_back(pmi::Leader{{0.08, 0.01, 0.0}, {0.1, 0.02, 0.0}});
        dim.presentation.emplace_back(shown);
        dim.presentation.emplace_back(pmi::DimensionLine{{0.0875, 0.0, 0.0}, {0.1125, 0.0, 0.0}});
        doc.items.emplace_back(dim);

        // A saved view with its camera: eye, target, view direction, up.
        pmi::Capture front;
        front.name = "Front";
        front.current = true;
        pmi::Camera camera;
        camera.name = "Front camera";
        camera.type = ZORVPMICameraType_Orthographic;
        camera.viewAngle = 30; // degrees, as given
        camera.vectors = pmi::CameraVectors{{0, -1, 0}, {0, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        front.views.emplace_back(camera);
        doc.items.emplace_back(front);

        pmi::save(doc, out, 1000.0); // the file in millimetres
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    }
    std::printf("wrote %s\n", out.c_str());
    return 0;
}
