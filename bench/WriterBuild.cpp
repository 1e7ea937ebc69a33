// SPDX-License-Identifier: Apache-2.0
// (a) The workload written through ZORVMiXMLWriter's public API.

#include "Workload.h"

#include <cstring>

// Replays the first n records of a Workload as calls on a ZORVMiXMLWriter, one annotation per
// index. For each index the workload gives a kind and a record number, and the switch picks the
// record array and the call sequence from them. The element is made first, then handed to the
// calls that add its display, leaders and other details, so the order inside a case matters. The
// workload is const and its geometry reaches the writer through local copies.
XERCES_CPP_NAMESPACE_USE

namespace zorv::bench {

namespace {

// The display geometry of one annotation and, when given, its one leader. The
// arrays are copied first: the writer scales the display point in place, and
// the records are reused from cycle to cycle.
void displayWithLeader(ZORVMiXMLWriter& wr, DOMElement* annotation, const double (&display)[9], const double* leader)
{
    double disp[9];
    std::memcpy(disp, display, sizeof disp);
    // The returned element is an argument of the leader call below, so the display has to be
    // written first.
    DOMElement* info = wr.WritePMIDisplayInfo(disp, annotation);
    if (leader != nullptr) {
        double l[6];
        std::memcpy(l, leader, sizeof l);
        wr.WritePMILeaderInfo(l, info, annotation);
    }
}

} // namespace

// Clears nothing beforehand: a caller that wants exactly n annotations passes a fresh writer. With
// n = 0 the writer is left as it came.
void buildWithWriter(ZORVMiXMLWriter& wr, const Workload& w, std::size_t n)
{
    DOMElement* const root = wr.GetRootElement();
    for (std::size_t i = 0; i < n; ++i) {
        // k counts within the array of kind(i), not across the workload, so a case must index only
        // its own array.
        const std::size_t k = w.record(i);
        switch (w.kind(i)) {
        case Kind::Dimension: {
            const DimensionRec& d = w.dimensions[k];
            DOMElement* dim = wr.WriteDimensionInfo(d.name, d.hidden, d.mainType, d.subType, d.value, d.upper, d.lower,
                                                    d.precision, d.upperText, d.lowerText, d.note, d.validity);
            ZORVMiXMLWriter::AppendChild(root, dim);
            double disp[9];
            std::memcpy(disp, d.display, sizeof disp); // the writer scales it in place
            DOMElement* info = wr.WritePMIDisplayInfo(disp, dim);
            // A dimension has two leaders, one more than displayWithLeader can write, hence the
            // calls spelled out here.
            double l1[6], l2[6], ex[6];
            std::memcpy(l1, d.leader1, sizeof l1);
            std::memcpy(l2, d.leader2, sizeof l2);
            std::memcpy(ex, d.extremities, sizeof ex);
            wr.WritePMILeaderInfo(l1, info, dim);
            wr.WritePMILeaderInfo(l2, info, dim);
            wr.WriteDimensionExtremetiesInfo(ex, dim);
            break;
        }
        case Kind::Tolerance: {
            const ToleranceRec& t = w.tolerances[k];
            // An empty note goes in as a null pointer rather than as an empty string.
            DOMElement* tol = wr.WriteGeomtolAttributeInfo(t.type, t.valueType, t.magnitude, t.refinement, t.rate1,
                                                           t.rate2, t.mod1, t.mod2, t.projected, t.profileShift,
                                                           t.allAround, t.note.empty() ? nullptr : t.note.c_str(),
                                                           t.semantic);
            ZORVMiXMLWriter::AppendChild(root, tol);
            // Called for plain tolerances too; the composite flag travels as an argument.
            wr.WriteCompositeGeomtolInfo(t.composite, t.compValueType, t.compMagnitude, t.compRate1, t.compRate2,
                                         t.compMod, tol);
            displayWithLeader(wr, tol, t.display, t.leader);
            break;
        }
        case Kind::DatumTarget: {
            const DatumTargetRec& d = w.datumTargets[k];
            double p1[3], p2[3];
            std::memcpy(p1, d.position1, sizeof p1);
            std::memcpy(p2, d.position2, sizeof p2);
            // The root is an argument here, so this case makes no AppendChild call of its own.
            DOMElement* dt = wr.WriteDatumTargetInfo(d.type, d.note, d.name, p1, d.hasPosition2 ? p2 : nullptr, root);
            displayWithLeader(wr, dt, d.display, d.leader);
            break;
        }
        case Kind::Roughness: {
            const RoughnessRec& g = w.roughness[k];
            DOMElement* rough = wr.CreateRoughnessElement();
            ZORVMiXMLWriter::AppendChild(root, rough);
            DOMElement* fields = wr.WriteNumberOfFieldsInRoughness(rough, g.fieldCount);
            for (int f = 0; f < g.fieldCount; ++f) {
                // Field numbers start at 1 while the array starts at 0: three fields are written
                // as 1, 2, 3 from g.fields[0] to g.fields[2].
                const int index = f + 1;
                wr.WriteRoughnessFieldInfo(fields, index, g.fields[f]);
            }
            wr.WriteRoughnessFooterInfo(rough, g.applicability, g.obtention, g.scale);
            displayWithLeader(wr, rough, g.display, g.leader);
            break;
        }
        case Kind::Text:
        case Kind::FlagNote: {
            const bool flag = w.kind(i) == Kind::FlagNote;
            const TextRec& t = flag ? w.flagNotes[k] : w.texts[k];
            DOMElement* e = flag ? wr.WriteFlagNoteInfo(t.text) : wr.WriteTextInfo(t.text);
            ZORVMiXMLWriter::AppendChild(root, e);
            displayWithLeader(wr, e, t.display, t.hasLeader ? t.leader : nullptr);
            break;
        }
        case Kind::Capture: {
            const CaptureRec& c = w.captures[k];
            DOMElement* cap = wr.WriteCaptureInfo(c.name, c.hidden, c.current, c.hiddenText);
            ZORVMiXMLWriter::AppendChild(root, cap);
            ZORVPMICameraType type = c.cameraType;
            double cam[12], angle = c.viewAngle, zoom = c.zoom;
            std::memcpy(cam, c.camera, sizeof cam);
            wr.WriteCameraInfo(c.cameraName, type, cam, angle, zoom, cap);
            // Both planes are copied, but the second is written only when the record has one.
            double p1[6], p2[6];
            std::memcpy(p1, c.plane1, sizeof p1);
            std::memcpy(p2, c.plane2, sizeof p2);
            wr.WriteClippingPlaneInfo(cap, p1);
            if (c.hasPlane2)
                wr.WriteClippingPlaneInfo(cap, p2);
            break;
        }
        case Kind::Count: break;
        }
    }
}

} // namespace zorv::bench
