// SPDX-License-Identifier: Apache-2.0
// (b) The same document built with bare Xerces DOM calls.

#include "Workload.h"

#include <charconv>
#include <cmath>
#include <cstring>

// Builds a workload's document straight through the Xerces DOM. The constructor turns the
// enumeration names into UTF-16 tables once; build() then walks the records in order and adds one
// element per record to the document's root, looking names up by enumeration value. Num formats
// numbers in stack buffers, and Dom carries the document and the length scale for the helpers that
// create value children and coordinate elements. The document must already have a root element.
// The order of the calls in build() is the order of the children in the result, so moving a call
// changes the document.
XERCES_CPP_NAMESPACE_USE

namespace zorv::bench {

namespace {

namespace n {
constexpr XMLCh Value[] = u"Value";
constexpr XMLCh X[] = u"X";
constexpr XMLCh Y[] = u"Y";
constexpr XMLCh Z[] = u"Z";
constexpr XMLCh Name[] = u"Name";
constexpr XMLCh Visibility[] = u"Visibility";
constexpr XMLCh Current[] = u"Current";
// The trailing underscores keep these three identifiers apart from the macro NULL and from the
// TRUE and FALSE macros that some platform headers define.
constexpr XMLCh TRUE_[] = u"TRUE";
constexpr XMLCh FALSE_[] = u"FALSE";
constexpr XMLCh NULL_[] = u"NULL";
constexpr XMLCh Note[] = u"Note";
constexpr XMLCh Type[] = u"Type";
constexpr XMLCh Text[] = u"Text";

constexpr XMLCh DimensionAnnotation[] = u"Dimension_Annotation";
constexpr XMLCh DimensionType[] = u"Dimension_Type";
constexpr XMLCh DimensionSubType[] = u"Dimension_SubType";
constexpr XMLCh DimensionValue[] = u"Dimension_Value";
constexpr XMLCh DimTolUpperLimit[] = u"Dim_Tol_UpperLimit";
constexpr XMLCh DimTolLowerLimit[] = u"Dim_Tol_LowerLimit";
constexpr XMLCh DimTolPrecision[] = u"Dim_Tol_Precision";
constexpr XMLCh TolAlphaNumUval[] = u"Tol_AlphaNum_Uval";
constexpr XMLCh TolAlphaNumLval[] = u"Tol_AlphaNum_Lval";
constexpr XMLCh DimensionValidity[] = u"Dimension_Validity";

constexpr XMLCh GeomtolAnnotation[] = u"Geomtol_Annotation";
// XML names are case-sensitive, so the small "type" here, against "Dimension_Type" above, is part
// of the output and must stay as spelled.
constexpr XMLCh ToleranceType[] = u"Tolerance_type";
constexpr XMLCh ModDiaType[] = u"Mod_dia_type";
constexpr XMLCh ToleranceMagnitude[] = u"Tolerance_Magnitude";
constexpr XMLCh ToleranceRefinement[] = u"Tolerance_Refinement";
constexpr XMLCh RateUnit1[] = u"Rate_Unit1";
constexpr XMLCh RateUnit2[] = u"Rate_Unit2";
constexpr XMLCh ZoneModifier1[] = u"Zone_Modifier1";
constexpr XMLCh ZoneModifier2[] = u"Zone_Modifier2";
constexpr XMLCh ProjectedMagnitude[] = u"Projected_Magnitude";
constexpr XMLCh ProfileShift[] = u"Profile_Shift";
constexpr XMLCh AllAround[] = u"All_Around";
constexpr XMLCh Semantic[] = u"Semantic";
constexpr XMLCh CompModDiaType[] = u"Comp_Mod_Dia_Type";
constexpr XMLCh CompTolMagnitude[] = u"Comp_Tol_Magnitude";
constexpr XMLCh CompRateUnit1[] = u"Comp_Rate_Unit1";
constexpr XMLCh CompRateUnit2[] = u"Comp_Rate_Unit2";
constexpr XMLCh CompZoneModifier[] = u"Comp_Zone_Modifier";

constexpr XMLCh DatumTarget[] = u"DatumTarget";
constexpr XMLCh OrientationPosition1[] = u"Orientation_Position_1";
constexpr XMLCh OrientationPosition2[] = u"Orientation_Position_2";

constexpr XMLCh RoughnessAnnotation[] = u"Roughness_Annotation";
constexpr XMLCh Fields[] = u"Fields";
constexpr XMLCh Count[] = u"Count";
constexpr XMLCh ApplicabilityType[] = u"Applicability_type";
constexpr XMLCh ObtentionType[] = u"Obtention_type";
constexpr XMLCh ScaleFactor[] = u"Scale_Factor";

constexpr XMLCh TextAnnotation[] = u"Text_Annotation";
constexpr XMLCh FlagnoteAnnotation[] = u"Flagnote_Annotation";

constexpr XMLCh DisplayInformation[] = u"Display_Information";
constexpr XMLCh DisplayPoint[] = u"Display_Point";
constexpr XMLCh DisplayPlaneNormal[] = u"Display_Plane_Normal";
constexpr XMLCh PrimaryDirection[] = u"Primary_Direction";
constexpr XMLCh LeaderHeadPoint[] = u"Leader_Head_Point";
constexpr XMLCh LeaderTailPoint[] = u"Leader_Tail_Point";
constexpr XMLCh DimensionLineExtremities[] = u"Dimension_Line_Extremities";
constexpr XMLCh StartExtremity[] = u"Start_Extremity";
constexpr XMLCh EndExtremity[] = u"End_Extremity";

constexpr XMLCh Capture[] = u"Capture";
constexpr XMLCh HiddenText[] = u"HiddenText";
constexpr XMLCh ClippingPlaneInformation[] = u"Clipping_Plane_Information";
constexpr XMLCh ClippingPlaneOrigin[] = u"Clipping_Plane_Origin";
constexpr XMLCh ClippingPlaneNormal[] = u"Clipping_Plane_Normal";
constexpr XMLCh CameraProperties[] = u"CameraProperties";
constexpr XMLCh ViewAngle[] = u"ViewAngle";
constexpr XMLCh Zoom[] = u"Zoom";
constexpr XMLCh Origin[] = u"Origin";
constexpr XMLCh TargetPosition[] = u"TargetPosition";
constexpr XMLCh ViewDirection[] = u"ViewDirection";
constexpr XMLCh ViewDirectionNormal[] = u"ViewDirectionNormal";
// Not a complete element name: build() copies exactly these six units and puts a number behind
// them, so a change of length has to be made there too.
constexpr XMLCh FieldPrefix[] = u"Field_";
} // namespace n

// A number in a stack buffer: std::to_chars, widened, left-padded to `width`.
struct Num {
    // Fits a finite double in fixed notation at the precisions used here: at most 309 integer
    // digits, a sign, a point and 8 decimals make 319 units, plus the terminator.
    XMLCh text[352];
    // Right-aligns the number in `width` units. With precision 8 and width 15, 1.5 becomes
    // "1.50000000", 10 characters, and gets 5 leading spaces. A text longer than the width is kept
    // whole, and width 0 adds no padding.
    Num(double v, int precision, int width)
    {
        char buf[352];
        // to_chars ignores the process locale, so the decimal separator is a point whatever the
        // locale; it writes no terminator, hence the length taken from the returned pointer.
        const std::size_t len = static_cast<std::size_t>(
            std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, precision).ptr - buf);
        const std::size_t pad = len < static_cast<std::size_t>(width) ? static_cast<std::size_t>(width) - len : 0;
        for (std::size_t i = 0; i < pad; ++i)
            text[i] = u' ';
        for (std::size_t i = 0; i < len; ++i)
            text[pad + i] = static_cast<XMLCh>(buf[i]);
        text[pad + len] = 0;
    }
    explicit Num(int v)
    {
        // The longest 32-bit int, -2147483648, takes 11 characters.
        char buf[16];
        const std::size_t len = static_cast<std::size_t>(std::to_chars(buf, buf + sizeof buf, v).ptr - buf);
        for (std::size_t i = 0; i < len; ++i)
            text[i] = static_cast<XMLCh>(buf[i]);
        text[len] = 0;
    }
};

// Holds a plain pointer and owns nothing: the nodes made through it belong to the document, which
// must outlive their use.
struct Dom {
    DOMDocument* doc;
    double scale;

    // The element is not in the tree yet; the caller has to append it, or it will not appear in
    // the document.
    DOMElement* element(const XMLCh* name) const { return doc->createElement(name); }
    // Appends at once, so successive calls for one parent give its children in call order.
    DOMElement* child(const XMLCh* name, DOMElement* parent) const
    {
        DOMElement* e = doc->createElement(name);
        parent->appendChild(e);
        return e;
    }
    void value(const XMLCh* name, const XMLCh* v, DOMElement* parent) const
    {
        child(name, parent)->setAttribute(n::Value, v);
    }
    // Passes a zero-terminated pointer on, so a text with an embedded zero would end there.
    void value(const XMLCh* name, const std::u16string& v, DOMElement* parent) const { value(name, v.c_str(), parent); }
    void textOrNull(const XMLCh* name, const ZORVString& s, DOMElement* parent) const
    {
        // An empty text still produces the child, with the word NULL as its value, so readers find
        // the element in either case.
        value(name, s.utf16().empty() ? n::NULL_ : s.utf16().c_str(), parent);
    }
    // The Num temporary lives until the end of the full expression, so its buffer is still valid
    // during the setAttribute call.
    void f6(const XMLCh* name, double v, DOMElement* parent) const { value(name, Num(v, 6, 0).text, parent); }
    // Reads v[0] to v[2]. The factor is the caller's choice: the length scale for points, 1.0 for
    // vectors whose length has to stay as it is.
    void coords(const XMLCh* name, const double* v, double factor, DOMElement* parent) const
    {
        DOMElement* e = child(name, parent);
        e->setAttribute(n::X, Num(v[0] * factor, 8, 15).text);
        e->setAttribute(n::Y, Num(v[1] * factor, 8, 15).text);
        e->setAttribute(n::Z, Num(v[2] * factor, 8, 15).text);
    }
    // Reads nine doubles: the point at 0, the plane normal at 3 and the primary direction at 6.
    // Only the point is scaled. The element is returned so that the caller can append leaders
    // behind these three children.
    DOMElement* displayInfo(const double* d, DOMElement* parent) const
    {
        DOMElement* info = child(n::DisplayInformation, parent);
        coords(n::DisplayPoint, d, scale, info);
        coords(n::DisplayPlaneNormal, d + 3, 1.0, info);
        coords(n::PrimaryDirection, d + 6, 1.0, info);
        return info;
    }
    // Reads six doubles, head then tail. Both are points, so both are scaled.
    void leader(const double* l, DOMElement* info) const
    {
        coords(n::LeaderHeadPoint, l, scale, info);
        coords(n::LeaderTailPoint, l + 3, scale, info);
    }
};

// Entry i holds the name of value i, which lets build() index the table directly. Bytes are
// widened one by one, which is right for ASCII names only, and `name` must return a non-null text
// for each value from 0 to count - 1.
std::vector<std::u16string> names(int count, const char* (*name)(int))
{
    std::vector<std::u16string> out;
    for (int i = 0; i < count; ++i) {
        std::u16string s;
        for (const char* p = name(i); *p != '\0'; ++p)
            s += static_cast<char16_t>(*p);
        out.push_back(s);
    }
    return out;
}

// Gives the ToString overloads one common signature, int to text, so that names() can take any of
// them as a plain function pointer; E selects the overload.
template <class E>
const char* nameOf(int v)
{
    return ZORVPMIEnumUtils::ToString(static_cast<E>(v));
}

} // namespace

// Each count is the exclusive upper bound for the enumeration values that build() may look up:
// with 32 entries in m_dimSub, a subType of 31 is the last valid one. The lookups are unchecked,
// so a new enumerator beyond a bound needs a larger count here.
BareBuilder::BareBuilder(const Workload& w)
    : m_w(w),
      m_dimMain(names(16, nameOf<ZORVPMIDimensionMainType>)),
      m_dimSub(names(32, nameOf<ZORVPMIDimensionType>)),
      m_tolType(names(16, nameOf<ZORVPMIToleranceType>)),
      m_tolValueType(names(8, nameOf<ZORVPMIToleranceValueType>)),
      m_tolMod(names(16, nameOf<ZORVPMIToleranceModifier>)),
      m_datumType(names(16, nameOf<ZORVPMIDatumTargetType>)),
      m_cameraType(names(4, nameOf<ZORVPMICameraType>)),
      m_applicability(names(4, nameOf<ZORVPMIRoughnessApplicabilityType>)),
      m_obtention(names(4, nameOf<ZORVPMIRoughnessObtentionType>))
{
}

// Appends the first `count` records behind whatever the root already holds. Here `s` is the same
// factor as d.scale, for the places that multiply a value themselves.
void BareBuilder::build(DOMDocument* doc, std::size_t count) const
{
    const Dom d{doc, kScaleFactor};
    const double s = kScaleFactor;
    const Workload& w = m_w;
    DOMElement* const root = doc->getDocumentElement();
    for (std::size_t i = 0; i < count; ++i) {
        // An index into the array of this record's own kind, not a position in the whole sequence;
        // it is only meaningful together with w.kind(i).
        const std::size_t k = w.record(i);
        switch (w.kind(i)) {
        case Kind::Dimension: {
            const DimensionRec& r = w.dimensions[k];
            DOMElement* dim = d.element(n::DimensionAnnotation);
            // Both attributes are optional: an unnamed, visible dimension gets neither of them.
            if (!r.name.utf16().empty())
                dim->setAttribute(n::Name, r.name.utf16().c_str());
            if (r.hidden)
                dim->setAttribute(n::Visibility, n::FALSE_);
            d.value(n::DimensionType, m_dimMain[r.mainType], dim);
            d.value(n::DimensionSubType, m_dimSub[r.subType], dim);
            // Subtypes 4, 15 and 21 are written unscaled: a value of 90 stays "90.000000", while
            // other subtypes give 90 * s. The value and both limits share the factor, so they
            // remain in the same unit.
            const double f = (r.subType == 4 || r.subType == 15 || r.subType == 21) ? 1.0 : s;
            d.f6(n::DimensionValue, r.value * f, dim);
            d.f6(n::DimTolUpperLimit, r.upper * f, dim);
            d.f6(n::DimTolLowerLimit, r.lower * f, dim);
            // Not a length, so not scaled, but it goes through the same format: 2 is written as
            // "2.000000".
            d.f6(n::DimTolPrecision, r.precision, dim);
            d.textOrNull(n::TolAlphaNumUval, r.upperText, dim);
            d.textOrNull(n::TolAlphaNumLval, r.lowerText, dim);
            d.textOrNull(n::Note, r.note, dim);
            d.value(n::DimensionValidity, Num(r.validity).text, dim);
            // Attached only after the value children are in place; the display children below
            // still go behind them, since attaching does not disturb the element's own children.
            root->appendChild(dim);
            DOMElement* info = d.displayInfo(r.display, dim);
            // The information element ends up with two head and tail pairs of the same names, told
            // apart only by their order.
            d.leader(r.leader1, info);
            d.leader(r.leader2, info);
            DOMElement* ext = d.child(n::DimensionLineExtremities, dim);
            d.coords(n::StartExtremity, r.extremities, s, ext);
            d.coords(n::EndExtremity, r.extremities + 3, s, ext);
            break;
        }
        case Kind::Tolerance: {
            const ToleranceRec& r = w.tolerances[k];
            DOMElement* tol = d.element(n::GeomtolAnnotation);
            d.value(n::ToleranceType, m_tolType[r.type], tol);
            d.value(n::ModDiaType, m_tolValueType[r.valueType], tol);
            d.f6(n::ToleranceMagnitude, r.magnitude * s, tol);
            d.f6(n::ToleranceRefinement, r.refinement * s, tol);
            d.f6(n::RateUnit1, r.rate1 * s, tol);
            d.f6(n::RateUnit2, r.rate2 * s, tol);
            d.value(n::ZoneModifier1, m_tolMod[r.mod1], tol);
            d.value(n::ZoneModifier2, m_tolMod[r.mod2], tol);
            d.f6(n::ProjectedMagnitude, r.projected * s, tol);
            // Written as stored, unlike the scaled magnitudes around it.
            d.f6(n::ProfileShift, r.profileShift, tol);
            d.value(n::AllAround, r.allAround ? n::TRUE_ : n::FALSE_, tol);
            // The note is wide text rather than a ZORVString, so textOrNull cannot take it and its
            // rule for empty texts is repeated here.
            if (r.note.empty()) {
                d.value(n::Note, n::NULL_, tol);
            } else {
                // A hand-written program widens its wide text itself (UTF-32
                // to UTF-16 on this platform).
                XMLCh buf[256];
                std::size_t len = 0;
                for (wchar_t c : r.note) {
                    const auto cp = static_cast<char32_t>(c);
                    // Code points above U+FFFF need a surrogate pair. For U+1F600 the offset is
                    // 0xF600: its upper bits 0x3D give 0xD83D and its lower ten bits 0x200 give
                    // 0xDE00.
                    if (cp >= 0x10000) {
                        buf[len++] = static_cast<XMLCh>(0xD800 + ((cp - 0x10000) >> 10));
                        buf[len++] = static_cast<XMLCh>(0xDC00 + ((cp - 0x10000) & 0x3FF));
                    } else {
                        buf[len++] = static_cast<XMLCh>(cp);
                    }
                }
                buf[len] = 0;
                d.value(n::Note, buf, tol);
            }
            d.value(n::Semantic, r.semantic != 0 ? n::TRUE_ : n::FALSE_, tol);
            root->appendChild(tol);
            // The composite children stand between the semantic flag and the display information,
            // and are left out altogether, not written as NULL, when the record has none.
            if (r.composite) {
                d.value(n::CompModDiaType, m_tolValueType[r.compValueType], tol);
                d.f6(n::CompTolMagnitude, r.compMagnitude * s, tol);
                d.f6(n::CompRateUnit1, r.compRate1 * s, tol);
                d.f6(n::CompRateUnit2, r.compRate2 * s, tol);
                d.value(n::CompZoneModifier, m_tolMod[r.compMod], tol);
            }
            DOMElement* info = d.displayInfo(r.display, tol);
            d.leader(r.leader, info);
            break;
        }
        case Kind::DatumTarget: {
            const DatumTargetRec& r = w.datumTargets[k];
            DOMElement* dt = d.child(n::DatumTarget, root);
            d.value(n::Type, m_datumType[r.type], dt);
            d.textOrNull(n::Note, r.note, dt);
            d.textOrNull(n::Name, r.name, dt);
            d.coords(n::OrientationPosition1, r.position1, s, dt);
            // Without a second position the element is missing, not filled with zeros.
            if (r.hasPosition2)
                d.coords(n::OrientationPosition2, r.position2, s, dt);
            DOMElement* info = d.displayInfo(r.display, dt);
            d.leader(r.leader, info);
            break;
        }
        case Kind::Roughness: {
            const RoughnessRec& r = w.roughness[k];
            DOMElement* rough = d.element(n::RoughnessAnnotation);
            root->appendChild(rough);
            DOMElement* fields = d.child(n::Fields, rough);
            // fieldCount must not exceed the entries in r.fields. A count of 0 leaves a Fields
            // element with Count="0" and no children.
            fields->setAttribute(n::Count, Num(r.fieldCount).text);
            for (int f = 0; f < r.fieldCount; ++f) {
                XMLCh name[32];
                std::char_traits<XMLCh>::copy(name, n::FieldPrefix, 6);
                // Names count from 1, so f = 0 gives "Field_1". The length + 1 below copies the
                // terminator as well; 6 prefix units, at most 11 for the number and the zero fit
                // into the 32 units.
                const Num index(f + 1);
                std::char_traits<XMLCh>::copy(name + 6, index.text, std::char_traits<XMLCh>::length(index.text) + 1);
                // An empty field keeps an empty Value here, without the NULL word.
                d.value(name, r.fields[f].utf16(), fields);
            }
            d.value(n::ApplicabilityType, m_applicability[r.applicability], rough);
            d.value(n::ObtentionType, m_obtention[r.obtention], rough);
            d.f6(n::ScaleFactor, r.scale * s, rough);
            DOMElement* info = d.displayInfo(r.display, rough);
            d.leader(r.leader, info);
            break;
        }
        // Both kinds share one record layout and one sequence of calls; only the source array and
        // the element name differ.
        case Kind::Text:
        case Kind::FlagNote: {
            const bool flag = w.kind(i) == Kind::FlagNote;
            const TextRec& r = flag ? w.flagNotes[k] : w.texts[k];
            DOMElement* e = d.element(flag ? n::FlagnoteAnnotation : n::TextAnnotation);
            d.value(n::Text, r.text.utf16(), e);
            root->appendChild(e);
            DOMElement* info = d.displayInfo(r.display, e);
            // Without a leader the display information keeps just its three coordinate children.
            if (r.hasLeader)
                d.leader(r.leader, info);
            break;
        }
        case Kind::Capture: {
            const CaptureRec& r = w.captures[k];
            DOMElement* cap = d.element(n::Capture);
            if (!r.name.utf16().empty())
                cap->setAttribute(n::Name, r.name.utf16().c_str());
            if (r.hidden)
                cap->setAttribute(n::Visibility, n::FALSE_);
            // Like Name and Visibility, written only when it applies, so a capture that is not
            // current has no such attribute.
            if (r.current)
                cap->setAttribute(n::Current, n::TRUE_);
            if (!r.hiddenText.utf16().empty())
                d.value(n::HiddenText, r.hiddenText.utf16(), cap);
            root->appendChild(cap);
            DOMElement* cam = d.child(n::CameraProperties, cap);
            // The camera's name is a child and becomes NULL when empty, whereas an empty capture
            // name above is simply left out.
            d.textOrNull(n::Name, r.cameraName, cam);
            d.value(n::Type, m_cameraType[r.cameraType], cam);
            d.f6(n::ViewAngle, r.viewAngle, cam);
            d.f6(n::Zoom, r.zoom, cam);
            // The camera array holds four triples: origin at 0, target at 3, view direction at 6
            // and its normal at 9. All four are multiplied by s.
            d.coords(n::Origin, r.camera, s, cam);
            d.coords(n::TargetPosition, r.camera + 3, s, cam);
            d.coords(n::ViewDirection, r.camera + 6, s, cam);
            d.coords(n::ViewDirectionNormal, r.camera + 9, s, cam);
            // The first plane is written unconditionally. The second is recognised by its address,
            // and the loop ends before creating an element for it when hasPlane2 is false. Each
            // plane is six doubles, a scaled origin followed by an unscaled normal.
            for (const double* plane : {r.plane1, r.plane2}) {
                if (plane == r.plane2 && !r.hasPlane2)
                    break;
                DOMElement* cp = d.child(n::ClippingPlaneInformation, cap);
                d.coords(n::ClippingPlaneOrigin, plane, s, cp);
                d.coords(n::ClippingPlaneNormal, plane + 3, 1.0, cp);
            }
            break;
        }
        // Builds nothing; no record array belongs to this enumerator.
        case Kind::Count: break;
        }
    }
}

} // namespace zorv::bench
