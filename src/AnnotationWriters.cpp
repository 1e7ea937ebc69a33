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
inline DOMElement* enumChild(DOMDocument* doc, ElementName name, Enum value, DOMElement* parent)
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
        DOMElement* const dim = doc->createElement(vocab::name(Element::DimensionAnnotation));
        if (!isEmpty(name))
            newAttribute(doc, dim, kName, Utf16Text(name).c_str());
        // Only hidden dimensions say so; no attribute means visible.
        if (hidden)
            newAttribute(doc, dim, kVisibility, kFalse);

        enumChild(doc, Element::DimensionType, mainType, dim);
        enumChild(doc, Element::DimensionSubType, subType, dim);

        const double factor = isAngularSubType(subType) ? 1.0 : m_scaleFactor;
        valueChild(doc, Element::DimensionValue, fixed6(value * factor).c_str(), dim);
        valueChild(doc, Element::DimTolUpperLimit, fixed6(upperLimit * factor).c_str(), dim);
        valueChild(doc, Element::DimTolLowerLimit, fixed6(lowerLimit * factor).c_str(), dim);
        valueChild(doc, Element::DimTolPrecision, fixed6(precision).c_str(), dim);

        textOrNullChild(doc, Element::TolAlphaNumUval, upperText, dim);
        textOrNullChild(doc, Element::TolAlphaNumLval, lowerText, dim);
        textOrNullChild(doc, Element::Note, note, dim);

        valueChild(doc, Element::DimensionValidity, Number(validity).c_str(), dim);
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
        DOMElement* const tol = doc->createElement(vocab::name(Element::GeomtolAnnotation));

        enumChild(doc, Element::ToleranceType, type, tol);
        enumChild(doc, Element::ModDiaType, valueType, tol);
        valueChild(doc, Element::ToleranceMagnitude, fixed6(magnitude * scale).c_str(), tol);
        valueChild(doc, Element::ToleranceRefinement, fixed6(refinement * scale).c_str(), tol);
        valueChild(doc, Element::RateUnit1, fixed6(rateUnit1 * scale).c_str(), tol);
        valueChild(doc, Element::RateUnit2, fixed6(rateUnit2 * scale).c_str(), tol);
        enumChild(doc, Element::ZoneModifier1, modifier1, tol);
        enumChild(doc, Element::ZoneModifier2, modifier2, tol);
        valueChild(doc, Element::ProjectedMagnitude, fixed6(projectedMagnitude * scale).c_str(), tol);
        // Written as given: unlike the five values above, the shift is not scaled.
        valueChild(doc, Element::ProfileShift, fixed6(profileShift).c_str(), tol);
        valueChild(doc, Element::AllAround, word(allAround), tol);

        if (note == nullptr || note[0] == L'\0') {
            valueChild(doc, Element::Note, kNull, tol);
        } else {
            // Converted as the string class converts wide text (surrogate pairs
            // for code points above U+FFFF, values that are no character
            // refused), on the stack rather than through a string object's heap.
            const WideText text(note);
            valueChild(doc, Element::Note, text.c_str(), tol);
        }

        valueChild(doc, Element::Semantic, word(semantic != 0), tol);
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
        enumChild(doc, Element::CompModDiaType, valueType, parent);
        valueChild(doc, Element::CompTolMagnitude, fixed6(magnitude * scale).c_str(), parent);
        valueChild(doc, Element::CompRateUnit1, fixed6(rateUnit1 * scale).c_str(), parent);
        valueChild(doc, Element::CompRateUnit2, fixed6(rateUnit2 * scale).c_str(), parent);
        enumChild(doc, Element::CompZoneModifier, modifier, parent);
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
        DOMElement* const target = child(doc, Element::DatumTarget, parent);
        enumChild(doc, Element::Type, type, target);
        textOrNullChild(doc, Element::Note, note, target);
        textOrNullChild(doc, Element::Name, name, target);
        // Each position is optional on its own.
        if (position1 != nullptr)
            coordinateChild(doc, Element::OrientationPosition1, position1, m_scaleFactor, target);
        if (position2 != nullptr)
            coordinateChild(doc, Element::OrientationPosition2, position2, m_scaleFactor, target);
        return target;
    });
}

// ---- Roughness ------------------------------------------------------------------

DOMElement* ZORVMiXMLWriter::CreateRoughnessElement()
{
    return guarded("ZORVMiXMLWriter::CreateRoughnessElement", [&]() -> DOMElement* {
        return m_document->createElement(vocab::name(Element::RoughnessAnnotation));
    });
}

DOMElement* ZORVMiXMLWriter::WriteNumberOfFieldsInRoughness(DOMElement*& parent, const int& count)
{
    return guarded("ZORVMiXMLWriter::WriteNumberOfFieldsInRoughness", [&]() -> DOMElement* {
        requireNonNull(parent, "WriteNumberOfFieldsInRoughness", "parent");
        const Number countText(count);
        DOMElement* const fields = child(m_document, Element::Fields, parent);
        newAttribute(m_document, fields, vocab::kCount, countText.c_str());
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
        valueChild(doc, Element::ApplicabilityType, applicabilityName.c_str(), parent);
        valueChild(doc, Element::ObtentionType, obtentionName.c_str(), parent);
        valueChild(doc, Element::ScaleFactor, scaleText.c_str(), parent);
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
    valueChild(doc, Element::Text, value.c_str(), annotation);
    return annotation;
}

} // namespace

DOMElement* ZORVMiXMLWriter::WriteTextInfo(const ZORVString& text)
{
    return guarded("ZORVMiXMLWriter::WriteTextInfo", [&]() -> DOMElement* {
        return textAnnotation(m_document, vocab::name(Element::TextAnnotation), text);
    });
}

DOMElement* ZORVMiXMLWriter::WriteFlagNoteInfo(const ZORVString& text)
{
    return guarded("ZORVMiXMLWriter::WriteFlagNoteInfo", [&]() -> DOMElement* {
        return textAnnotation(m_document, vocab::name(Element::FlagnoteAnnotation), text);
    });
}
