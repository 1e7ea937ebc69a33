// SPDX-License-Identifier: Apache-2.0
// The annotation writers: dimensions, geometric and composite tolerances,
// datum targets, roughness symbols, free texts and flag notes.
//
// Every writer builds its subtree straight on the DOM with fixed XMLCh names;
// numbers are formatted on the stack and caller texts take the UTF-16 path, so
// a call allocates nothing of its own beyond the DOM nodes (a text longer than
// the stack buffers is the exception).

#include "ZORVMiXMLWriter.h"

#include <cstdint>
#include <string>

#include "ElementShapes.h"
#include "Errors.h"

XERCES_CPP_NAMESPACE_USE

using namespace zorv::detail;
using zorv::pmi::Element;

namespace {

constexpr const XMLCh* kDimensionAnnotation = vocab::name(Element::DimensionAnnotation);
constexpr const XMLCh* kDimensionType = vocab::name(Element::DimensionType);
constexpr const XMLCh* kDimensionSubType = vocab::name(Element::DimensionSubType);
constexpr const XMLCh* kDimensionValue = vocab::name(Element::DimensionValue);
constexpr const XMLCh* kDimTolUpperLimit = vocab::name(Element::DimTolUpperLimit);
constexpr const XMLCh* kDimTolLowerLimit = vocab::name(Element::DimTolLowerLimit);
constexpr const XMLCh* kDimTolPrecision = vocab::name(Element::DimTolPrecision);
constexpr const XMLCh* kTolAlphaNumUval = vocab::name(Element::TolAlphaNumUval);
constexpr const XMLCh* kTolAlphaNumLval = vocab::name(Element::TolAlphaNumLval);
constexpr const XMLCh* kNote = vocab::name(Element::Note);
constexpr const XMLCh* kDimensionValidity = vocab::name(Element::DimensionValidity);

constexpr const XMLCh* kGeomtolAnnotation = vocab::name(Element::GeomtolAnnotation);
constexpr const XMLCh* kToleranceType = vocab::name(Element::ToleranceType);
constexpr const XMLCh* kModDiaType = vocab::name(Element::ModDiaType);
constexpr const XMLCh* kToleranceMagnitude = vocab::name(Element::ToleranceMagnitude);
constexpr const XMLCh* kToleranceRefinement = vocab::name(Element::ToleranceRefinement);
constexpr const XMLCh* kRateUnit1 = vocab::name(Element::RateUnit1);
constexpr const XMLCh* kRateUnit2 = vocab::name(Element::RateUnit2);
constexpr const XMLCh* kZoneModifier1 = vocab::name(Element::ZoneModifier1);
constexpr const XMLCh* kZoneModifier2 = vocab::name(Element::ZoneModifier2);
constexpr const XMLCh* kProjectedMagnitude = vocab::name(Element::ProjectedMagnitude);
constexpr const XMLCh* kProfileShift = vocab::name(Element::ProfileShift);
constexpr const XMLCh* kAllAround = vocab::name(Element::AllAround);
constexpr const XMLCh* kSemantic = vocab::name(Element::Semantic);

constexpr const XMLCh* kCompModDiaType = vocab::name(Element::CompModDiaType);
constexpr const XMLCh* kCompTolMagnitude = vocab::name(Element::CompTolMagnitude);
constexpr const XMLCh* kCompRateUnit1 = vocab::name(Element::CompRateUnit1);
constexpr const XMLCh* kCompRateUnit2 = vocab::name(Element::CompRateUnit2);
constexpr const XMLCh* kCompZoneModifier = vocab::name(Element::CompZoneModifier);

constexpr const XMLCh* kDatumTarget = vocab::name(Element::DatumTarget);
constexpr const XMLCh* kType = vocab::name(Element::Type);
constexpr const XMLCh* kOrientationPosition1 = vocab::name(Element::OrientationPosition1);
constexpr const XMLCh* kOrientationPosition2 = vocab::name(Element::OrientationPosition2);

constexpr const XMLCh* kRoughnessAnnotation = vocab::name(Element::RoughnessAnnotation);
constexpr const XMLCh* kFields = vocab::name(Element::Fields);
constexpr const XMLCh* kCount = vocab::kCount;
constexpr const XMLCh* kApplicabilityType = vocab::name(Element::ApplicabilityType);
constexpr const XMLCh* kObtentionType = vocab::name(Element::ObtentionType);
constexpr const XMLCh* kScaleFactor = vocab::name(Element::ScaleFactor);

constexpr const XMLCh* kTextAnnotation = vocab::name(Element::TextAnnotation);
constexpr const XMLCh* kFlagnoteAnnotation = vocab::name(Element::FlagnoteAnnotation);
constexpr const XMLCh* kText = vocab::name(Element::Text);

// The angular dimension sub-types carry these numbers; their value and limits
// are angles and are written as given, never multiplied by the scale factor.
// Only the sub-type decides: a main type with the same number does not.
bool isAngularSubType(ZORVPMIDimensionType subType)
{
    const std::int32_t n = subType;
    return n == 4 || n == 15 || n == 21;
}

inline const XMLCh* word(bool b) { return b ? kTrue : kFalse; }

template <class Enum>
inline DOMElement* enumChild(DOMDocument* doc, const XMLCh* name, Enum value, DOMElement* parent)
{
    return valueChild(doc, name, EnumName(ZORVPMIEnumUtils::ToString(value)).c_str(), parent);
}

// The roughness field name "Field_<index>": decimal, unpadded, with a minus
// sign for a negative index.
class FieldName {
public:
    explicit FieldName(int index)
    {
        constexpr const XMLCh* prefix = vocab::name(Element::Field);
        constexpr std::size_t prefixLength = std::char_traits<XMLCh>::length(prefix);
        std::char_traits<XMLCh>::copy(m_text, prefix, prefixLength);
        const Number digits(index);
        const XMLCh* d = digits.c_str();
        std::char_traits<XMLCh>::copy(m_text + prefixLength, d, std::char_traits<XMLCh>::length(d) + 1);
    }
    const XMLCh* c_str() const { return m_text; }

private:
    // "Field_" and "-2147483648" with the terminating zero.
    XMLCh m_text[std::char_traits<XMLCh>::length(vocab::name(Element::Field)) + 11 + 1];
};

} // namespace

// ---- Dimension ----------------------------------------------------------------

DOMElement* ZORVMiXMLWriter::WriteDimensionInfo(const ZORVString& name, bool hidden, ZORVPMIDimensionMainType mainType,
                                                ZORVPMIDimensionType subType, double value, double upperLimit,
                                                double lowerLimit, double precision, const ZORVString& upperText,
                                                const ZORVString& lowerText, const ZORVString& note, int validity)
{
    return guarded("ZORVMiXMLWriter::WriteDimensionInfo", [&]() -> DOMElement* {
        DOMDocument* const doc = m_document;
        DOMElement* const dim = doc->createElement(kDimensionAnnotation);
        if (!isEmpty(name))
            newAttribute(doc, dim, kName, Utf16Text(name).c_str());
        // Only hidden dimensions say so; no attribute means visible.
        if (hidden)
            newAttribute(doc, dim, kVisibility, kFalse);

        enumChild(doc, kDimensionType, mainType, dim);
        enumChild(doc, kDimensionSubType, subType, dim);

        const double factor = isAngularSubType(subType) ? 1.0 : m_scaleFactor;
        valueChild(doc, kDimensionValue, fixed6(value * factor).c_str(), dim);
        valueChild(doc, kDimTolUpperLimit, fixed6(upperLimit * factor).c_str(), dim);
        valueChild(doc, kDimTolLowerLimit, fixed6(lowerLimit * factor).c_str(), dim);
        valueChild(doc, kDimTolPrecision, fixed6(precision).c_str(), dim);

        textOrNullChild(doc, kTolAlphaNumUval, upperText, dim);
        textOrNullChild(doc, kTolAlphaNumLval, lowerText, dim);
        textOrNullChild(doc, kNote, note, dim);

        valueChild(doc, kDimensionValidity, Number(validity).c_str(), dim);
        return dim;
    });
}

// ---- Geometric tolerance --------------------------------------------------------

DOMElement* ZORVMiXMLWriter::WriteGeomtolAttributeInfo(ZORVPMIToleranceType type, ZORVPMIToleranceValueType valueType,
                                                       double magnitude, double refinement, double rateUnit1,
                                                       double rateUnit2, ZORVPMIToleranceModifier modifier1,
                                                       ZORVPMIToleranceModifier modifier2, double projectedMagnitude,
                                                       double profileShift, bool allAround, const wchar_t* note,
                                                       int semantic)
{
    return guarded("ZORVMiXMLWriter::WriteGeomtolAttributeInfo", [&]() -> DOMElement* {
        DOMDocument* const doc = m_document;
        const double scale = m_scaleFactor;
        DOMElement* const tol = doc->createElement(kGeomtolAnnotation);

        enumChild(doc, kToleranceType, type, tol);
        enumChild(doc, kModDiaType, valueType, tol);
        valueChild(doc, kToleranceMagnitude, fixed6(magnitude * scale).c_str(), tol);
        valueChild(doc, kToleranceRefinement, fixed6(refinement * scale).c_str(), tol);
        valueChild(doc, kRateUnit1, fixed6(rateUnit1 * scale).c_str(), tol);
        valueChild(doc, kRateUnit2, fixed6(rateUnit2 * scale).c_str(), tol);
        enumChild(doc, kZoneModifier1, modifier1, tol);
        enumChild(doc, kZoneModifier2, modifier2, tol);
        valueChild(doc, kProjectedMagnitude, fixed6(projectedMagnitude * scale).c_str(), tol);
        // Written as given: unlike the five values above, the shift is not scaled.
        valueChild(doc, kProfileShift, fixed6(profileShift).c_str(), tol);
        valueChild(doc, kAllAround, word(allAround), tol);

        if (note == nullptr || note[0] == L'\0') {
            valueChild(doc, kNote, kNull, tol);
        } else {
            // Converted as the string class converts wide text (surrogate pairs
            // for code points above U+FFFF, values that are no character
            // refused), on the stack rather than through a string object's heap.
            const WideText text(note);
            valueChild(doc, kNote, text.c_str(), tol);
        }

        valueChild(doc, kSemantic, word(semantic != 0), tol);
        return tol;
    });
}

DOMElement* ZORVMiXMLWriter::WriteCompositeGeomtolInfo(bool isComposite, ZORVPMIToleranceValueType valueType,
                                                       double magnitude, double rateUnit1, double rateUnit2,
                                                       ZORVPMIToleranceModifier modifier, DOMElement* parent)
{
    return guarded("ZORVMiXMLWriter::WriteCompositeGeomtolInfo", [&]() -> DOMElement* {
        // Without a composite part the parent is not even looked at.
        if (!isComposite)
            return parent;
        requireNonNull(parent, "WriteCompositeGeomtolInfo", "parent");

        DOMDocument* const doc = m_document;
        const double scale = m_scaleFactor;
        enumChild(doc, kCompModDiaType, valueType, parent);
        valueChild(doc, kCompTolMagnitude, fixed6(magnitude * scale).c_str(), parent);
        valueChild(doc, kCompRateUnit1, fixed6(rateUnit1 * scale).c_str(), parent);
        valueChild(doc, kCompRateUnit2, fixed6(rateUnit2 * scale).c_str(), parent);
        enumChild(doc, kCompZoneModifier, modifier, parent);
        return parent;
    });
}

// ---- Datum target ---------------------------------------------------------------

DOMElement* ZORVMiXMLWriter::WriteDatumTargetInfo(ZORVPMIDatumTargetType type, const ZORVString& note,
                                                  const ZORVString& name, double* position1, double* position2,
                                                  DOMElement* parent)
{
    return guarded("ZORVMiXMLWriter::WriteDatumTargetInfo", [&]() -> DOMElement* {
        requireNonNull(parent, "WriteDatumTargetInfo", "parent");

        DOMDocument* const doc = m_document;
        DOMElement* const target = child(doc, kDatumTarget, parent);
        enumChild(doc, kType, type, target);
        textOrNullChild(doc, kNote, note, target);
        textOrNullChild(doc, kName, name, target);
        // Each position is optional on its own.
        if (position1 != nullptr)
            coordinateChild(doc, kOrientationPosition1, position1, m_scaleFactor, target);
        if (position2 != nullptr)
            coordinateChild(doc, kOrientationPosition2, position2, m_scaleFactor, target);
        return target;
    });
}

// ---- Roughness ------------------------------------------------------------------

DOMElement* ZORVMiXMLWriter::CreateRoughnessElement()
{
    return guarded("ZORVMiXMLWriter::CreateRoughnessElement",
                   [&]() -> DOMElement* { return m_document->createElement(kRoughnessAnnotation); });
}

DOMElement* ZORVMiXMLWriter::WriteNumberOfFieldsInRoughness(DOMElement*& parent, const int& count)
{
    return guarded("ZORVMiXMLWriter::WriteNumberOfFieldsInRoughness", [&]() -> DOMElement* {
        requireNonNull(parent, "WriteNumberOfFieldsInRoughness", "parent");
        const Number countText(count);
        DOMElement* const fields = child(m_document, kFields, parent);
        newAttribute(m_document, fields, kCount, countText.c_str());
        return fields;
    });
}

void ZORVMiXMLWriter::WriteRoughnessFieldInfo(DOMElement*& parent, const int& index, const ZORVString& text)
{
    guarded("ZORVMiXMLWriter::WriteRoughnessFieldInfo", [&] {
        requireNonNull(parent, "WriteRoughnessFieldInfo", "parent");
        // An empty field is written as an empty, present "Value": the field exists
        // on the symbol, it just holds nothing.
        const Utf16Text value(text);
        valueChild(m_document, FieldName(index).c_str(), value.c_str(), parent);
    });
}

void ZORVMiXMLWriter::WriteRoughnessFooterInfo(DOMElement*& parent, ZORVPMIRoughnessApplicabilityType applicability,
                                               ZORVPMIRoughnessObtentionType obtention, double scale)
{
    guarded("ZORVMiXMLWriter::WriteRoughnessFooterInfo", [&] {
        requireNonNull(parent, "WriteRoughnessFooterInfo", "parent");
        // All three texts are made before the first element, so that a failure
        // leaves no partial footer behind.
        const EnumName applicabilityName(ZORVPMIEnumUtils::ToString(applicability));
        const EnumName obtentionName(ZORVPMIEnumUtils::ToString(obtention));
        const Number scaleText = fixed6(scale * m_scaleFactor);

        DOMDocument* const doc = m_document;
        valueChild(doc, kApplicabilityType, applicabilityName.c_str(), parent);
        valueChild(doc, kObtentionType, obtentionName.c_str(), parent);
        valueChild(doc, kScaleFactor, scaleText.c_str(), parent);
    });
}

// ---- Text and flag note ---------------------------------------------------------

namespace {

// A detached annotation element with the single value child "Text". The text
// is written as given: an empty one gives an empty, present "Value".
DOMElement* textAnnotation(DOMDocument* doc, const XMLCh* name, const ZORVString& text)
{
    const Utf16Text value(text);
    DOMElement* const annotation = doc->createElement(name);
    valueChild(doc, kText, value.c_str(), annotation);
    return annotation;
}

} // namespace

DOMElement* ZORVMiXMLWriter::WriteTextInfo(const ZORVString& text)
{
    return guarded("ZORVMiXMLWriter::WriteTextInfo",
                   [&]() -> DOMElement* { return textAnnotation(m_document, kTextAnnotation, text); });
}

DOMElement* ZORVMiXMLWriter::WriteFlagNoteInfo(const ZORVString& text)
{
    return guarded("ZORVMiXMLWriter::WriteFlagNoteInfo",
                   [&]() -> DOMElement* { return textAnnotation(m_document, kFlagnoteAnnotation, text); });
}
