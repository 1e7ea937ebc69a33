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

using namespace zorv::detail;

namespace {

constexpr XMLCh kDimensionAnnotation[] = u"Dimension_Annotation";
constexpr XMLCh kDimensionType[] = u"Dimension_Type";
constexpr XMLCh kDimensionSubType[] = u"Dimension_SubType";
constexpr XMLCh kDimensionValue[] = u"Dimension_Value";
constexpr XMLCh kDimTolUpperLimit[] = u"Dim_Tol_UpperLimit";
constexpr XMLCh kDimTolLowerLimit[] = u"Dim_Tol_LowerLimit";
constexpr XMLCh kDimTolPrecision[] = u"Dim_Tol_Precision";
constexpr XMLCh kTolAlphaNumUval[] = u"Tol_AlphaNum_Uval";
constexpr XMLCh kTolAlphaNumLval[] = u"Tol_AlphaNum_Lval";
constexpr XMLCh kNote[] = u"Note";
constexpr XMLCh kDimensionValidity[] = u"Dimension_Validity";

constexpr XMLCh kGeomtolAnnotation[] = u"Geomtol_Annotation";
constexpr XMLCh kToleranceType[] = u"Tolerance_type";
constexpr XMLCh kModDiaType[] = u"Mod_dia_type";
constexpr XMLCh kToleranceMagnitude[] = u"Tolerance_Magnitude";
constexpr XMLCh kToleranceRefinement[] = u"Tolerance_Refinement";
constexpr XMLCh kRateUnit1[] = u"Rate_Unit1";
constexpr XMLCh kRateUnit2[] = u"Rate_Unit2";
constexpr XMLCh kZoneModifier1[] = u"Zone_Modifier1";
constexpr XMLCh kZoneModifier2[] = u"Zone_Modifier2";
constexpr XMLCh kProjectedMagnitude[] = u"Projected_Magnitude";
constexpr XMLCh kProfileShift[] = u"Profile_Shift";
constexpr XMLCh kAllAround[] = u"All_Around";
constexpr XMLCh kSemantic[] = u"Semantic";

constexpr XMLCh kCompModDiaType[] = u"Comp_Mod_Dia_Type";
constexpr XMLCh kCompTolMagnitude[] = u"Comp_Tol_Magnitude";
constexpr XMLCh kCompRateUnit1[] = u"Comp_Rate_Unit1";
constexpr XMLCh kCompRateUnit2[] = u"Comp_Rate_Unit2";
constexpr XMLCh kCompZoneModifier[] = u"Comp_Zone_Modifier";

constexpr XMLCh kDatumTarget[] = u"DatumTarget";
constexpr XMLCh kType[] = u"Type";
constexpr XMLCh kOrientationPosition1[] = u"Orientation_Position_1";
constexpr XMLCh kOrientationPosition2[] = u"Orientation_Position_2";

constexpr XMLCh kRoughnessAnnotation[] = u"Roughness_Annotation";
constexpr XMLCh kFields[] = u"Fields";
constexpr XMLCh kCount[] = u"Count";
constexpr XMLCh kApplicabilityType[] = u"Applicability_type";
constexpr XMLCh kObtentionType[] = u"Obtention_type";
constexpr XMLCh kScaleFactor[] = u"Scale_Factor";

constexpr XMLCh kTextAnnotation[] = u"Text_Annotation";
constexpr XMLCh kFlagnoteAnnotation[] = u"Flagnote_Annotation";
constexpr XMLCh kText[] = u"Text";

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
        static constexpr XMLCh prefix[] = u"Field_";
        constexpr std::size_t prefixLength = sizeof prefix / sizeof prefix[0] - 1;
        std::char_traits<XMLCh>::copy(m_text, prefix, prefixLength);
        const Number digits(index);
        const XMLCh* d = digits.c_str();
        std::char_traits<XMLCh>::copy(m_text + prefixLength, d, std::char_traits<XMLCh>::length(d) + 1);
    }
    const XMLCh* c_str() const { return m_text; }

private:
    // "Field_" and "-2147483648" with the terminating zero.
    XMLCh m_text[6 + 11 + 1];
};

} // namespace

// ---- Dimension ----------------------------------------------------------------

DOMElement* ZORVMiXMLWriter::WriteDimensionInfo(const ZORVString& name, bool hidden, ZORVPMIDimensionMainType mainType,
                                                ZORVPMIDimensionType subType, double value, double upperLimit,
                                                double lowerLimit, double precision, const ZORVString& upperText,
                                                const ZORVString& lowerText, const ZORVString& note, int validity)
{
    DOMDocument* const doc = m_document;
    DOMElement* const dim = doc->createElement(kDimensionAnnotation);
    if (!isEmpty(name))
        newAttribute(doc, dim, kName, Utf16(name).c_str());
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
}

// ---- Geometric tolerance --------------------------------------------------------

DOMElement* ZORVMiXMLWriter::WriteGeomtolAttributeInfo(ZORVPMIToleranceType type, ZORVPMIToleranceValueType valueType,
                                                       double magnitude, double refinement, double rateUnit1,
                                                       double rateUnit2, ZORVPMIToleranceModifier modifier1,
                                                       ZORVPMIToleranceModifier modifier2, double projectedMagnitude,
                                                       double profileShift, bool allAround, const wchar_t* note,
                                                       int semantic)
{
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
}

DOMElement* ZORVMiXMLWriter::WriteCompositeGeomtolInfo(bool isComposite, ZORVPMIToleranceValueType valueType,
                                                       double magnitude, double rateUnit1, double rateUnit2,
                                                       ZORVPMIToleranceModifier modifier, DOMElement* parent)
{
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
}

// ---- Datum target ---------------------------------------------------------------

DOMElement* ZORVMiXMLWriter::WriteDatumTargetInfo(ZORVPMIDatumTargetType type, const ZORVString& note,
                                                  const ZORVString& name, double* position1, double* position2,
                                                  DOMElement* parent)
{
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
}

// ---- Roughness ------------------------------------------------------------------

DOMElement* ZORVMiXMLWriter::CreateRoughnessElement() { return m_document->createElement(kRoughnessAnnotation); }

DOMElement* ZORVMiXMLWriter::WriteNumberOfFieldsInRoughness(DOMElement*& parent, const int& count)
{
    requireNonNull(parent, "WriteNumberOfFieldsInRoughness", "parent");
    const Number countText(count);
    DOMElement* const fields = child(m_document, kFields, parent);
    newAttribute(m_document, fields, kCount, countText.c_str());
    return fields;
}

void ZORVMiXMLWriter::WriteRoughnessFieldInfo(DOMElement*& parent, const int& index, const ZORVString& text)
{
    requireNonNull(parent, "WriteRoughnessFieldInfo", "parent");
    // An empty field is written as an empty, present "Value": the field exists
    // on the symbol, it just holds nothing.
    const Utf16 value(text);
    valueChild(m_document, FieldName(index).c_str(), value.c_str(), parent);
}

void ZORVMiXMLWriter::WriteRoughnessFooterInfo(DOMElement*& parent, ZORVPMIRoughnessApplicabilityType applicability,
                                               ZORVPMIRoughnessObtentionType obtention, double scale)
{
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
}

// ---- Text and flag note ---------------------------------------------------------

namespace {

// A detached annotation element with the single value child "Text". The text
// is written as given: an empty one gives an empty, present "Value".
DOMElement* textAnnotation(DOMDocument* doc, const XMLCh* name, const ZORVString& text)
{
    const Utf16 value(text);
    DOMElement* const annotation = doc->createElement(name);
    valueChild(doc, kText, value.c_str(), annotation);
    return annotation;
}

} // namespace

DOMElement* ZORVMiXMLWriter::WriteTextInfo(const ZORVString& text)
{
    return textAnnotation(m_document, kTextAnnotation, text);
}

DOMElement* ZORVMiXMLWriter::WriteFlagNoteInfo(const ZORVString& text)
{
    return textAnnotation(m_document, kFlagnoteAnnotation, text);
}
