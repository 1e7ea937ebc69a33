// SPDX-License-Identifier: Apache-2.0
// The presentation and view writers: display geometry and leaders, dimension
// line extremities, captures with their hidden texts, clipping planes and
// cameras.
//
// Positions are lengths and take the scale factor; plane normals and the
// primary direction do not. The camera is the exception: all four of its
// vectors are scaled, its view angle and zoom are not.
//
// Two writers hand the scaled point back to the caller: the display point and
// the clipping-plane origin are stored scaled into the caller's array. Files
// and callers depend on that, so it stays, including the consequence that a
// second call with the same array scales the point again. The value is stored
// back only once the subtree is complete, so a call that fails leaves the
// array as it was and can be repeated.

#include "ZORVMiXMLWriter.h"

#include <xercesc/dom/DOM.hpp>

#include "ElementShapes.h"
#include "Errors.h"

XERCES_CPP_NAMESPACE_USE

using namespace zorv::detail;
using zorv::pmi::Element;

namespace {

// Unscaled vectors go through coordinateChild with this factor; multiplying
// by one changes no double, so the text is that of the value itself.
constexpr double kUnscaled = 1.0;

// The three values of a point multiplied by the scale factor.
struct ScaledPoint {
    double v[3];
    ScaledPoint(const double* p, double factor) : v{p[0] * factor, p[1] * factor, p[2] * factor} {}
    void storeInto(double* p) const
    {
        p[0] = v[0];
        p[1] = v[1];
        p[2] = v[2];
    }
};

} // namespace

// ---- Display geometry and leaders ---------------------------------------------

DOMElement* ZORVMiXMLWriter::WritePMIDisplayInfo(double* const display, DOMElement* parent)
{
    return guarded("ZORVMiXMLWriter::WritePMIDisplayInfo", [&]() -> DOMElement* {
        requireNonNull(display, "WritePMIDisplayInfo", "display");
        requireNonNull(parent, "WritePMIDisplayInfo", "parent");

        const ScaledPoint point(display, m_scaleFactor);
        DOMElement* info = child(m_document, Element::DisplayInformation, parent);
        coordinateChild(m_document, Element::DisplayPoint, point.v, kUnscaled, info);
        coordinateChild(m_document, Element::DisplayPlaneNormal, display + 3, kUnscaled, info);
        coordinateChild(m_document, Element::PrimaryDirection, display + 6, kUnscaled, info);
        point.storeInto(display);
        return info;
    });
}

DOMElement* ZORVMiXMLWriter::WritePMILeaderInfo(double* const leader, DOMElement*& displayInfo, DOMElement* parent)
{
    return guarded("ZORVMiXMLWriter::WritePMILeaderInfo", [&]() -> DOMElement* {
        requireNonNull(leader, "WritePMILeaderInfo", "leader");
        // The parent matters only when there is no element to add the leader to.
        if (displayInfo == nullptr) {
            requireNonNull(parent, "WritePMILeaderInfo", "parent");
            displayInfo = child(m_document, Element::DisplayInformation, parent);
        }
        coordinateChild(m_document, Element::LeaderHeadPoint, leader, m_scaleFactor, displayInfo);
        coordinateChild(m_document, Element::LeaderTailPoint, leader + 3, m_scaleFactor, displayInfo);
        return displayInfo;
    });
}

// ---- Dimension line extremities -------------------------------------------------

DOMElement* ZORVMiXMLWriter::WriteDimensionExtremetiesInfo(double* const extremities, DOMElement* parent)
{
    return guarded("ZORVMiXMLWriter::WriteDimensionExtremetiesInfo", [&]() -> DOMElement* {
        requireNonNull(extremities, "WriteDimensionExtremetiesInfo", "extremities");
        requireNonNull(parent, "WriteDimensionExtremetiesInfo", "parent");

        DOMElement* line = child(m_document, Element::DimensionLineExtremities, parent);
        coordinateChild(m_document, Element::StartExtremity, extremities, m_scaleFactor, line);
        coordinateChild(m_document, Element::EndExtremity, extremities + 3, m_scaleFactor, line);
        return line;
    });
}

// ---- Captures and clipping planes -----------------------------------------------

DOMElement* ZORVMiXMLWriter::WriteCaptureInfo(const ZORVString& name, bool hidden, bool current,
                                              const ZORVString& hiddenText)
{
    return guarded("ZORVMiXMLWriter::WriteCaptureInfo", [&]() -> DOMElement* {
        DOMElement* capture = m_document->createElement(vocab::name(Element::Capture));
        if (!isEmpty(name))
            newAttribute(m_document, capture, kName, Utf16Text(name).c_str());
        // Absent means visible and not current; the other word is never written.
        if (hidden)
            newAttribute(m_document, capture, kVisibility, kFalse);
        if (current)
            newAttribute(m_document, capture, vocab::kCurrent, kTrue);
        WriteCaptureHiddenTextInfo(capture, hiddenText);
        return capture;
    });
}

DOMElement* ZORVMiXMLWriter::WriteCaptureHiddenTextInfo(DOMElement* element, const ZORVString& text)
{
    return guarded("ZORVMiXMLWriter::WriteCaptureHiddenTextInfo", [&]() -> DOMElement* {
        // An empty text writes nothing, so it needs no element either.
        if (isEmpty(text))
            return element;
        requireNonNull(element, "WriteCaptureHiddenTextInfo", "element");
        const Utf16Text value(text);
        valueChild(m_document, Element::HiddenText, value.c_str(), element);
        return element;
    });
}

DOMElement* ZORVMiXMLWriter::WriteClippingPlaneInfo(DOMElement* parent, double* const plane)
{
    return guarded("ZORVMiXMLWriter::WriteClippingPlaneInfo", [&]() -> DOMElement* {
        requireNonNull(parent, "WriteClippingPlaneInfo", "parent");
        requireNonNull(plane, "WriteClippingPlaneInfo", "plane");

        const ScaledPoint origin(plane, m_scaleFactor);
        DOMElement* info = child(m_document, Element::ClippingPlaneInformation, parent);
        coordinateChild(m_document, Element::ClippingPlaneOrigin, origin.v, kUnscaled, info);
        coordinateChild(m_document, Element::ClippingPlaneNormal, plane + 3, kUnscaled, info);
        origin.storeInto(plane);
        return parent;
    });
}

// ---- Camera -----------------------------------------------------------------------

DOMElement* ZORVMiXMLWriter::WriteCameraInfo(const ZORVString& name, ZORVPMICameraType& type, double* camera,
                                             double& viewAngle, double& zoom, DOMElement* parent)
{
    return guarded("ZORVMiXMLWriter::WriteCameraInfo", [&]() -> DOMElement* {
        requireNonNull(parent, "WriteCameraInfo", "parent");

        DOMElement* properties = child(m_document, Element::CameraProperties, parent);
        textOrNullChild(m_document, Element::Name, name, properties);
        valueChild(m_document, Element::Type, EnumName(ZORVPMIEnumUtils::ToString(type)).c_str(), properties);
        valueChild(m_document, Element::ViewAngle, fixed6(viewAngle).c_str(), properties);
        valueChild(m_document, Element::Zoom, fixed6(zoom).c_str(), properties);

        // A camera known only by its name, type, angle and zoom has no vectors.
        if (camera == nullptr)
            return properties;
        coordinateChild(m_document, Element::Origin, camera, m_scaleFactor, properties);
        coordinateChild(m_document, Element::TargetPosition, camera + 3, m_scaleFactor, properties);
        coordinateChild(m_document, Element::ViewDirection, camera + 6, m_scaleFactor, properties);
        coordinateChild(m_document, Element::ViewDirectionNormal, camera + 9, m_scaleFactor, properties);
        return properties;
    });
}
