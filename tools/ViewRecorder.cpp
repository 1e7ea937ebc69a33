// SPDX-License-Identifier: Apache-2.0
// The recording of what the pictures need, element by element, and the
// labels composed from an annotation's values as a drawing shows them.
#include "ViewRecorder.h"

#include "ItemText.h"
#include "NumberText.h"
#include "XmlText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <type_traits>

namespace zorv {
namespace check {

using pmi::Element;

namespace {

// Turns the items read from a file into the marks, points and views that pictures are drawn from.
// ViewRecorder::item() makes a Walk for one item, which goes through it in document order, appends
// to the recorder's shared vectors and takes element paths from the item's Places in step. The
// values an annotation gives wait in a Pending until it ends, when compose() makes its label,
// limits or frame rows. Items of a known shape have a method of their own and kept nodes go
// through node(); both fill the same fields. Annotations and views past their bound are counted
// instead of stored.
constexpr std::size_t kNotDrawn = static_cast<std::size_t>(-1);

// At most `limit` UTF-16 units of a value, up to its first line break.
std::string firstLine(std::string_view v, std::size_t limit)
{
    // Without a line break find_first_of() gives npos, which min() turns into the whole length. A
    // value of two lines, "M8" and "6x", gives "M8".
    return cutUnits(v.substr(0, std::min(v.find_first_of("\r\n"), v.size())), limit);
}

// A number of the file's text, read as the checks read it; NaN for a text
// that is not one, or one beyond a double's range, which no picture can place.
double number(std::string_view t)
{
    while (!t.empty() && t.front() == ' ')
        t.remove_prefix(1);
    double v = 0;
    bool outOfRange = false;
    // NaN stands for both failures, so callers need no second result: a point with such a
    // coordinate is dropped by the finite() tests, and limit() falls back to its default
    // precision.
    return parseNumber(t, v, outOfRange) && !outOfRange ? v : std::numeric_limits<double>::quiet_NaN();
}

// A number the reader has read, as the picture takes it from the file's text.
// No number that the writer writes is longer than 400 characters (see
// parseNumber), so a longer text is cut there rather than copied whole.
double number(const pmi::Real& r) { return r.text().empty() ? r.value() : number(firstLine(r.text(), 400)); }

Vec3 coordinates(const pmi::Vector3& v) { return {number(v.x), number(v.y), number(v.z)}; }

// "%f" text without its trailing zeros: "52.000000" -> "52", "0.030000" -> "0.03".
std::string shortReal(std::string s)
{
    while (!s.empty() && s.front() == ' ')
        s.erase(0, 1);
    // Zeros are stripped only behind a decimal point, so that "100" does not become "1".
    // "0.000000" loses its zeros and then its point and ends as "0".
    if (s.find('.') != std::string::npos) {
        while (!s.empty() && s.back() == '0')
            s.pop_back();
        if (!s.empty() && s.back() == '.')
            s.pop_back();
    }
    // "-0.000000" has become "-0" by now, and a drawing shows no negative zero.
    return s == "-0" ? "0" : s;
}

// Cuts escaped text to `limit` bytes at most, at a character boundary and
// never inside a reference ("&amp;").
bool cutEscaped(std::string& text, std::size_t limit)
{
    if (!cutAtCharacter(text, limit))
        return false;
    // In escaped text an ampersand begins a reference, so a last one with no semicolon after it
    // was cut in two. "a &lt; b" cut to 5 bytes is "a &lt", which becomes "a ". An earlier
    // reference has its semicolon and stays.
    const std::size_t amp = text.rfind('&');
    if (amp != std::string::npos && text.find(';', amp) == std::string::npos)
        text.resize(amp);
    return true;
}

// A missing text and the word NULL mean the same for a label: nothing to show.
bool isNull(std::string_view v) { return v.empty() || v == "NULL"; }

// A limit with the dimension's precision and its sign: "+0.030", "-0.2", "0".
std::string limit(double v, const std::string& precision)
{
    // The precision arrives as text. Outside 0 to 8, or not a number, it fails the comparison (NaN
    // fails both halves) and 3 decimals are used. With "3" a limit of 0.03 gives "+0.030"; with
    // "1" one of -0.2 gives "-0.2".
    const double p = number(precision);
    const int decimals = p >= 0 && p <= 8 ? static_cast<int>(p) : 3;
    if (v == 0)
        return "0";
    char text[detail::kNumberRoom + 1];
    char* at = text;
    // to_chars writes a minus sign but no plus sign, so the plus is put in first; the extra
    // character of the buffer is for it.
    if (v > 0)
        *at++ = '+';
    // Written by hand so that infinities and NaN have one fixed spelling. An infinity keeps its
    // sign in front, as compose() drops the first character of a symmetric limit.
    if (!std::isfinite(v))
        return std::isnan(v) ? (std::signbit(v) ? "-nan" : "nan") : (v < 0 ? "-inf" : "+inf");
    const auto r = std::to_chars(at, text + sizeof text, v, std::chars_format::fixed, decimals);
    return std::string(text, r.ptr);
}

// Appends `text` to `label` within kMaxLabelBytes, at a character boundary.
void append(std::string& label, const std::string& text)
{
    // Appended first and cut afterwards, so the bound holds for the whole label, not for the
    // piece. The ellipsis is added after the cut and can take the label three bytes past the
    // bound.
    label += text;
    if (cutAtCharacter(label, kMaxLabelBytes))
        label += "\xE2\x80\xA6"; // an ellipsis
}

struct Symbol {
    const char* name;
    const char* symbol;
};

const char* symbolOf(const std::string& name, const Symbol* table, std::size_t n)
{
    // Names are compared exactly, case included. Null for a name that is not in the table leaves
    // the fallback to the caller.
    for (std::size_t i = 0; i < n; ++i)
        if (name == table[i].name)
            return table[i].symbol;
    return nullptr;
}

// The characteristic symbols of geometric tolerances.
constexpr Symbol kToleranceSymbols[] = {
    {"Straightness", "\u23E4"}, {"Flatness", "\u23E5"},         {"Circularity", "\u25CB"},
    {"Cylindricity", "\u232D"}, {"LineProfile", "\u2312"},      {"SurfaceProfile", "\u2313"},
    {"Angularity", "\u2220"},   {"Perpendicularity", "\u27C2"}, {"Parallelism", "\u2225"},
    {"Position", "\u2316"},     {"Concentricity", "\u25CE"},    {"Coaxiality", "\u25CE"},
    {"Symmetry", "\u232F"},     {"CircularRunout", "\u2197"},   {"TotalRunout", "\u2330"},
};
// The zone's shape before the tolerance value.
constexpr Symbol kZoneShapes[] = {
    {"Diameter", "\u2300"},    {"Radius", "R"},      {"SphericalDiameter", "S\u2300"},
    {"SphericalRadius", "SR"}, {"Square", "\u25A1"},
};
// Modifiers after it, in the letters that drawings circle (as text, which
// every font has).
constexpr Symbol kModifiers[] = {
    {"MaximumMaterial", "(M)"},
    {"LeastMaterial", "(L)"},
    {"RegardlessOfFeatureSize", "(S)"},
    {"ProjectedZone", "(P)"},
    {"FreeState", "(F)"},
    {"TangentPlane", "(T)"},
    {"StatisticalTolerance", "(ST)"},
    {"UnequallyDisposed", "(U)"},
    {"CommonZone", "CZ"},
    {"Envelope", "(E)"},
};

template <std::size_t N>
std::string symbol(const std::string& name, const Symbol (&table)[N])
{
    // The table's length is deduced from the array, so a table can grow without a count to keep in
    // step. An unknown name gives an empty string.
    const char* s = symbolOf(name, table, N);
    return s != nullptr ? s : std::string();
}

// A tolerance cell: the zone's shape, the value and its modifiers.
std::string toleranceCell(const std::string& shape, const std::string& magnitude, const std::string& m1,
                          const std::string& m2)
{
    // "Diameter", "0.030000" and "MaximumMaterial" give "⌀0.03 (M)". A shape or modifier that its
    // table does not know adds nothing, and for a modifier not even the space before it.
    std::string cell = symbol(shape, kZoneShapes) + shortReal(magnitude);
    for (const std::string* m : {&m1, &m2}) {
        const std::string s = symbol(*m, kModifiers);
        if (!s.empty())
            cell += ' ' + s;
    }
    return cell;
}

} // namespace

void ViewRecorder::compose(const Pending& p, Mark& m) const
{
    // Called once, when all values of the annotation are in. A kind without a case here keeps an
    // empty label, but its mark, points and record remain.
    switch (m.kind) {
    case Element::DimensionAnnotation: {
        // The diameter or radius sign, the value, the degree sign of an
        // angle; then the limits as the file's texts give them, else from
        // the numbers: "±" when they are symmetric, stacked otherwise.
        const bool angle = p.mainType == "Angle";
        const char* sign = p.mainType == "Diameter" ? "\u2300" : p.mainType == "Radius" ? "R" : "";
        // "52.000000" of type Diameter gives "⌀52", and "45.500000" of type Angle gives "45.5°".
        append(m.label, sign + shortReal(p.value) + (angle ? "\u00B0" : ""));
        const std::string degree = angle ? "\u00B0" : "";
        const std::string& u = p.upperText;
        const std::string& l = p.lowerText;
        // One text is enough to set the numbers aside. A text that begins with ± is taken to cover
        // both limits. "+0.1" with "-0.1" joins to "±0.1", but the comparison is of text, so
        // "+0.1" with "-0.10" is stacked. No degree sign is added to these texts.
        if (!u.empty() || !l.empty()) {
            if (u.rfind("\u00B1", 0) == 0)
                append(m.label, ' ' + u);
            else if (u.size() > 1 && l.size() > 1 && u[0] == '+' && l[0] == '-' && u.substr(1) == l.substr(1))
                append(m.label, " \u00B1" + u.substr(1));
            else
                m.upper = u, m.lower = l;
        } else if (p.upper != 0 || p.lower != 0) {
            // Limits of 0.03 and -0.03 at precision "3" give "±0.030": substr(1) drops the sign
            // that limit() put in front, which is there because neither limit is zero here. Limits
            // of 0 and -0.2 are stacked instead. A NaN equals nothing, so it is stacked too.
            if (p.upper == -p.lower)
                append(m.label, " \u00B1" + limit(p.upper, p.precision).substr(1) + degree);
            else
                m.upper = limit(p.upper, p.precision) + degree, m.lower = limit(p.lower, p.precision) + degree;
        }
        break;
    }
    case Element::GeomtolAnnotation: {
        // A tolerance type without a symbol is shown by its name, so the first cell is not left
        // empty. The '|' in a row separates the symbol's cell from the tolerance's cell.
        const std::string sym = symbol(p.toleranceType, kToleranceSymbols);
        m.frame = Frame::Box;
        m.rows.push_back((sym.empty() ? p.toleranceType : sym) + '|' +
                         toleranceCell(p.modDia, p.magnitude, p.modifier1, p.modifier2));
        // A composite tolerance adds a second row with the same symbol. Its magnitude decides:
        // without one there is no row, even if a shape or modifier was given.
        if (!p.compMagnitude.empty())
            m.rows.push_back((sym.empty() ? p.toleranceType : sym) + '|' +
                             toleranceCell(p.compModDia, p.compMagnitude, p.compModifier, std::string()));
        break;
    }
    case Element::DatumTarget:
        m.frame = Frame::Circle;
        append(m.label, p.name);
        break;
    case Element::RoughnessAnnotation: {
        // The surface texture sign with the fields' texts: the parameter
        // and value with its unit, then the process.
        std::string text = "\u221A";
        // The root sign takes 3 bytes in UTF-8, so a size above 3 means that a field has already
        // been added. Fields "Ra 3.2", "" and "milled" give "√ Ra 3.2, milled".
        for (const std::string& f : p.fields)
            if (!f.empty())
                text += (text.size() > 3 ? ", " : " ") + f;
        append(m.label, text);
        break;
    }
    case Element::TextAnnotation:
    case Element::FlagnoteAnnotation: append(m.label, p.text); break;
    default: break;
    }
}

// One item, element by element in document order: each annotation's record,
// geometry and values, each capture's view.
class ViewRecorder::Walk {
public:
    // Holds references only, so the recorder and the places must outlive the walk. The places have
    // to be those of the item that is walked, as paths are matched by position.
    Walk(ViewRecorder& r, const Places& places) : m_r(r), m_places(places) {}

    void item(const pmi::Item& item)
    {
        // The branches are chosen at compile time, since each method takes one type of the
        // variant. A type not named here goes to node(), so a new kind of item needs a branch of
        // its own unless it is a pmi::Node.
        std::visit(
            [this](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, pmi::Dimension>)
                    dimension(v);
                else if constexpr (std::is_same_v<T, pmi::GeometricTolerance>)
                    tolerance(v);
                else if constexpr (std::is_same_v<T, pmi::DatumTarget>)
                    datumTarget(v);
                else if constexpr (std::is_same_v<T, pmi::Roughness>)
                    roughness(v);
                else if constexpr (std::is_same_v<T, pmi::Text>)
                    text(Element::TextAnnotation, v.text, v.displays);
                else if constexpr (std::is_same_v<T, pmi::FlagNote>)
                    text(Element::FlagnoteAnnotation, v.text, v.displays);
                else if constexpr (std::is_same_v<T, pmi::Capture>)
                    capture(v);
                else
                    node(v);
            },
            item);
    }

private:
    // An open annotation: its mark (null when it is not drawn) and values.
    struct Open {
        // The index stays valid for the whole walk, whereas the pointer is lost when m_marks
        // grows. Both keep these defaults for an annotation past the bound.
        std::size_t index = kNotDrawn; // in m_marks
        Mark* mark = nullptr;          // valid until the next annotation begins
        Pending values;
    };

    std::string_view pathOf(Element e)
    {
        // Entries of other elements are skipped, and the one found is used up. Annotations must
        // therefore be asked for in document order: asking for one that lies behind the cursor
        // would run to a later entry of that element or to the end, and later annotations would
        // get wrong or empty paths.
        while (m_next < m_places.size() && m_places[m_next].element != e)
            ++m_next;
        if (m_next >= m_places.size())
            return std::string_view();
        return m_places.path(m_places[m_next++]);
    }

    // A new mark for an annotation at `path`, within kMaxDrawnAnnotations;
    // one that is not drawn is only counted.
    Open open(Element kind, std::string_view path)
    {
        // Returned as it is past the bound, with no mark. The callers go on through the children
        // all the same, so nested annotations still use up their paths and are counted.
        Open o;
        if (m_r.m_marks.size() >= kMaxDrawnAnnotations) {
            ++m_r.m_notDrawn;
            return o;
        }
        Mark m;
        m.kind = kind;
        // Points are stored in pairs, so half the vector's size is the number of the next leader:
        // after 6 points the next one is leader 3. The mark keeps just this first number and a
        // count, which is why its leaders have to lie next to each other.
        m.firstLeader = static_cast<std::uint32_t>(m_r.m_leaders.size() / 2);
        m.firstLine = static_cast<std::uint32_t>(m_r.m_lines.size() / 2);
        // The path is the first line of the hover record. It is escaped here because the record is
        // kept as escaped text, to which addLine() appends.
        m.record = escaped(path.substr(0, 200));
        m_r.m_marks.push_back(std::move(m));
        o.index = m_r.m_marks.size() - 1;
        // Taken after the push, which may have moved the vector's storage.
        o.mark = &m_r.m_marks.back();
        return o;
    }
    Open begin(Element e) { return open(e, pathOf(e)); }
    // A new view for a capture, within kMaxViews; false for one that is not
    // drawn, which is only counted.
    bool beginView(std::string_view name)
    {
        // Views are not removed during a walk, so once one capture is refused, all later ones are
        // too. A count of refused views above zero thus tells that the last view is not the
        // current capture's.
        if (m_r.m_views.size() >= kMaxViews) {
            ++m_r.m_viewsNotDrawn;
            return false;
        }
        View v;
        v.name = firstLine(name, 64);
        m_r.m_views.push_back(std::move(v));
        return true;
    }
    // After a nested annotation, the marks may have moved.
    void resume(Open& o)
    {
        // Needed before the outer annotation's mark is used again: a nested one may have made
        // m_marks reallocate, leaving the old pointer dangling. An annotation that is not drawn
        // keeps its null pointer.
        if (o.index != kNotDrawn)
            o.mark = &m_r.m_marks[o.index];
    }
    void end(Open& o)
    {
        // Left to the end because the label draws on several values, such as type, value, limits
        // and precision, that arrive one after the other.
        if (o.mark != nullptr)
            m_r.compose(o.values, *o.mark);
    }

    // One line of the hover record, within kMaxRecordBytes.
    static void addLine(Mark& m, const std::string& line)
    {
        // The line break comes first, since the record already holds the path. The record is
        // escaped by now, so it has to be shortened with cutEscaped(), which keeps references
        // whole.
        m.record += '\n';
        appendEscaped(m.record, line);
        if (cutEscaped(m.record, kMaxRecordBytes))
            m.record += "\n\u2026";
    }
    static std::string nameOf(Element e) { return std::string(pmi::info(e).name); }

    // A value child: its record line, and its text for the label.
    std::string value(Open& o, const std::string& name, std::string_view v)
    {
        // The size is tested first so that no line is built for a full record. The record shows
        // the value as it stands, "NULL" included, while the text returned for the label is empty
        // then. That text is returned even when there is no mark.
        if (o.mark != nullptr && o.mark->record.size() < kMaxRecordBytes)
            addLine(*o.mark, name + " = " + firstLine(v, kMaxValueBytes));
        return isNull(v) ? std::string() : firstLine(v, kMaxLabelBytes);
    }
    std::string value(Open& o, Element e, std::string_view v) { return value(o, nameOf(e), v); }
    std::string real(Open& o, Element e, const pmi::Real& r) { return value(o, e, valueText(r)); }
    // An empty text goes into the record as NULL, and value() hands it back as empty, so the word
    // does not reach a label.
    std::string orNull(Open& o, Element e, const std::string& t) { return value(o, e, t.empty() ? "NULL" : t); }
    std::string flag(Open& o, Element e, bool b) { return value(o, e, b ? "TRUE" : "FALSE"); }
    template <class Enum>
    std::string enumeration(Open& o, Element e, Enum v)
    {
        // The name returned here is what compose() looks up in the symbol tables, so those must
        // spell it as enumText() does.
        return value(o, e, enumText(v));
    }
    // An element of attributes other than "Value" and "X", "Y", "Z".
    void attributes(Open& o, const std::string& name, const std::vector<std::pair<const char*, std::string>>& attrs)
    {
        if (o.mark == nullptr || o.mark->record.size() >= kMaxRecordBytes || attrs.empty())
            return;
        std::string line = name;
        // Four attributes at most are listed. A dimension named D1 and hidden gives its element's
        // name followed by "Name=D1, Visibility=FALSE".
        for (std::size_t i = 0; i < attrs.size() && i < 4; ++i) {
            line += i == 0 ? " " : ", ";
            line += attrs[i].first;
            line += "=" + firstLine(attrs[i].second, kMaxValueBytes);
        }
        addLine(*o.mark, line);
    }
    // A coordinate element: its record line and its point.
    Vec3 point(Open& o, Element e, const pmi::Vector3& v)
    {
        // Coordinates are shortened for reading, as in "(1.5, 0, -2)", while the returned point is
        // converted separately from the full values. It may hold NaN, so callers test it before
        // they store it.
        if (o.mark != nullptr && o.mark->record.size() < kMaxRecordBytes)
            addLine(*o.mark, nameOf(e) + " = (" + shortReal(firstLine(coordinateText(v.x), 32)) + ", " +
                                 shortReal(firstLine(coordinateText(v.y), 32)) + ", " +
                                 shortReal(firstLine(coordinateText(v.z), 32)) + ')');
        return coordinates(v);
    }

    void display(Open& o, const pmi::DisplayInformation& d)
    {
        // The first usable value wins for point, normal and primary direction, each on its own: if
        // the first display information has a finite point but a normal that cannot be normalised,
        // the normal comes from a later one. point() is still called for all of them, so that the
        // record lists them.
        if (d.placement) {
            const Vec3 q = point(o, Element::DisplayPoint, d.placement->point);
            if (o.mark != nullptr && !o.mark->hasPoint && finite(q)) {
                o.mark->point = q;
                o.mark->hasPoint = true;
            }
            const Vec3 normal = point(o, Element::DisplayPlaneNormal, d.placement->planeNormal);
            Vec3 n;
            if (o.mark != nullptr && !o.mark->hasNormal && normalised(normal, n)) {
                o.mark->normal = n;
                o.mark->hasNormal = true;
            }
            const Vec3 primary = point(o, Element::PrimaryDirection, d.placement->primaryDirection);
            if (o.mark != nullptr && !o.mark->hasPrimary && normalised(primary, n)) {
                o.mark->primary = n;
                o.mark->hasPrimary = true;
            }
        }
        for (const pmi::Leader& l : d.leaders) {
            const Vec3 head = point(o, Element::LeaderHeadPoint, l.head);
            const Vec3 tail = point(o, Element::LeaderTailPoint, l.tail);
            if (o.mark != nullptr)
                leader(*o.mark, head, tail);
        }
    }
    void displays(Open& o, const std::vector<pmi::DisplayInformation>& all)
    {
        for (const pmi::DisplayInformation& d : all)
            display(o, d);
    }
    // A leader or a dimension line, kept while the annotation's are in one
    // run and within the bounds; counted in `notKept` otherwise.
    static void pair(const Vec3& a, const Vec3& b, std::vector<Vec3>& points, std::uint32_t first, std::uint32_t& count,
                     std::uint64_t& notKept)
    {
        // A pair with a coordinate that is not finite is dropped without being counted; the count
        // is for pairs that a bound or a broken run kept out.
        if (!finite(a) || !finite(b))
            return;
        // The first test fails when a nested annotation has added pairs of its own in between.
        // With first 4 and count 2 the next pair must be number 6; if a datum target has added
        // one, the vector holds 7, and keeping the pair would make the mark's range cover the
        // other's leader.
        if (first + count != points.size() / 2 || count >= kMaxLeadersPerAnnotation ||
            points.size() / 2 >= kMaxDrawnLeaders) {
            ++notKept;
            return;
        }
        // Both ends are pushed together, so the vector's size stays even and halving it is exact.
        points.push_back(a);
        points.push_back(b);
        ++count;
    }
    void leader(Mark& m, const Vec3& head, const Vec3& tail)
    {
        pair(head, tail, m_r.m_leaders, m.firstLeader, m.leaders, m_r.m_leadersNotKept);
    }
    void line(Mark& m, const Vec3& start, const Vec3& end)
    {
        // Dimension lines have a vector and a counter of their own, but pair() holds them to the
        // same bounds as leaders.
        pair(start, end, m_r.m_lines, m.firstLine, m.lines, m_r.m_linesNotKept);
    }

    void dimension(const pmi::Dimension& d)
    {
        Open o = begin(Element::DimensionAnnotation);
        // Just what departs from the usual is listed: a name if there is one, and the visibility
        // if the dimension is hidden. With neither, attributes() writes no line.
        std::vector<std::pair<const char*, std::string>> attrs;
        if (!d.name.empty())
            attrs.emplace_back("Name", d.name);
        if (d.hidden)
            attrs.emplace_back("Visibility", "FALSE");
        attributes(o, nameOf(Element::DimensionAnnotation), attrs);
        Pending& p = o.values;
        p.mainType = enumeration(o, Element::DimensionType, d.mainType);
        p.subType = enumeration(o, Element::DimensionSubType, d.subType);
        p.value = real(o, Element::DimensionValue, d.value);
        // Called for its record line alone. compose() compares and formats the limits, so they are
        // taken as numbers in a separate step. The order of these calls is the order of the lines
        // in the hover text.
        real(o, Element::DimTolUpperLimit, d.upperLimit);
        p.upper = number(d.upperLimit);
        real(o, Element::DimTolLowerLimit, d.lowerLimit);
        p.lower = number(d.lowerLimit);
        p.precision = real(o, Element::DimTolPrecision, d.precision);
        p.upperText = orNull(o, Element::TolAlphaNumUval, d.upperText);
        p.lowerText = orNull(o, Element::TolAlphaNumLval, d.lowerText);
        orNull(o, Element::Note, d.note);
        value(o, Element::DimensionValidity, std::to_string(d.validity));
        for (const auto& pr : d.presentation) {
            if (const auto* di = std::get_if<pmi::DisplayInformation>(&pr)) {
                display(o, *di);
            } else {
                const auto& l = std::get<pmi::DimensionLine>(pr);
                // The two points are read in separate statements because the order in which a
                // call's arguments are evaluated is not specified, and the start's record line has
                // to come before the end's.
                const Vec3 a = point(o, Element::StartExtremity, l.start);
                const Vec3 b = point(o, Element::EndExtremity, l.end);
                if (o.mark != nullptr)
                    line(*o.mark, a, b);
            }
        }
        end(o);
    }

    void tolerance(const pmi::GeometricTolerance& t)
    {
        Open o = begin(Element::GeomtolAnnotation);
        Pending& p = o.values;
        p.toleranceType = enumeration(o, Element::ToleranceType, t.type);
        p.modDia = enumeration(o, Element::ModDiaType, t.valueType);
        p.magnitude = real(o, Element::ToleranceMagnitude, t.magnitude);
        real(o, Element::ToleranceRefinement, t.refinement);
        real(o, Element::RateUnit1, t.rateUnit1);
        real(o, Element::RateUnit2, t.rateUnit2);
        p.modifier1 = enumeration(o, Element::ZoneModifier1, t.modifier1);
        p.modifier2 = enumeration(o, Element::ZoneModifier2, t.modifier2);
        real(o, Element::ProjectedMagnitude, t.projectedMagnitude);
        real(o, Element::ProfileShift, t.profileShift);
        flag(o, Element::AllAround, t.allAround);
        orNull(o, Element::Note, t.note);
        flag(o, Element::Semantic, t.semantic);
        // All composites get their record lines, while the values that reach compose() are those
        // of the last.
        for (const pmi::CompositeTolerance& c : t.composites) {
            p.compModDia = enumeration(o, Element::CompModDiaType, c.valueType);
            p.compMagnitude = real(o, Element::CompTolMagnitude, c.magnitude);
            real(o, Element::CompRateUnit1, c.rateUnit1);
            real(o, Element::CompRateUnit2, c.rateUnit2);
            p.compModifier = enumeration(o, Element::CompZoneModifier, c.modifier);
        }
        for (const auto& a : t.attached) {
            if (const auto* di = std::get_if<pmi::DisplayInformation>(&a))
                display(o, *di);
            else {
                // An attached datum target is an annotation of its own, with its own mark and
                // label. Beginning it may move the marks, so the tolerance's pointer is renewed
                // straight after, before another display information uses it.
                datumTarget(std::get<pmi::DatumTarget>(a));
                resume(o);
            }
        }
        end(o);
    }

    void datumTarget(const pmi::DatumTarget& t)
    {
        Open o = begin(Element::DatumTarget);
        enumeration(o, Element::Type, t.type);
        orNull(o, Element::Note, t.note);
        o.values.name = orNull(o, Element::Name, t.name);
        // The positions go into the hover record only; where the target is drawn comes from its
        // display information.
        if (t.position1)
            point(o, Element::OrientationPosition1, *t.position1);
        if (t.position2)
            point(o, Element::OrientationPosition2, *t.position2);
        displays(o, t.displays);
        end(o);
    }

    void roughness(const pmi::Roughness& r)
    {
        Open o = begin(Element::RoughnessAnnotation);
        if (r.fieldCount)
            attributes(o, nameOf(Element::Fields), {{"Count", std::to_string(*r.fieldCount)}});
        for (const pmi::RoughnessField& f : r.fields) {
            // The index makes the name in the record, so field 3 ends in 3. The record can take
            // all fields, but the label works with the first eight, empty ones counted among them.
            const std::string text = value(o, nameOf(Element::Field) + std::to_string(f.index), f.text);
            if (o.values.fields.size() < 8)
                o.values.fields.push_back(text);
        }
        for (const pmi::RoughnessFooter& f : r.footers) {
            enumeration(o, Element::ApplicabilityType, f.applicability);
            enumeration(o, Element::ObtentionType, f.obtention);
            real(o, Element::ScaleFactor, f.scale);
        }
        displays(o, r.displays);
        end(o);
    }

    void text(Element e, const std::string& text, const std::vector<pmi::DisplayInformation>& all)
    {
        Open o = begin(e);
        o.values.text = value(o, Element::Text, text);
        displays(o, all);
        end(o);
    }

    void capture(const pmi::Capture& c)
    {
        std::vector<View>& views = m_r.m_views;
        // The result is not needed: whether this capture got a view is read below from the count
        // of refused views. Without that test, views.back() would be an earlier capture's view,
        // and its camera or clips would be changed.
        beginView(c.name);
        for (const auto& item : c.views) {
            if (const auto* plane = std::get_if<pmi::ClippingPlane>(&item)) {
                if (m_r.m_viewsNotDrawn == 0 && !views.empty())
                    clip(views.back(), coordinates(plane->origin), coordinates(plane->normal));
                continue;
            }
            const auto* cam = std::get_if<pmi::Camera>(&item);
            // The first camera of a capture with its four vectors is the one
            // its picture is drawn through.
            if (cam == nullptr || m_r.m_viewsNotDrawn > 0 || views.empty() || views.back().hasCamera)
                continue;
            View& v = views.back();
            v.cameraName = firstLine(cam->name, 64);
            v.camera.perspective = cam->type == ZORVPMICameraType_Perspective;
            v.camera.viewAngle = number(cam->viewAngle);
            v.camera.zoom = number(cam->zoom);
            // A camera without vectors leaves its name, type, angle and zoom in the view but not
            // hasCamera, so a later camera of the capture is still looked at and writes over them.
            if (cam->vectors) {
                v.camera.origin = coordinates(cam->vectors->origin);
                v.camera.target = coordinates(cam->vectors->target);
                v.camera.direction = coordinates(cam->vectors->viewDirection);
                v.camera.up = coordinates(cam->vectors->viewDirectionNormal);
                v.hasCamera = true;
            }
        }
    }

    // A clipping plane with a finite origin and a direction; others cut
    // nothing a picture could show.
    static void clip(View& v, const Vec3& origin, const Vec3& normal)
    {
        Clip c;
        // normalised() writes straight into the plane, which is stored only if all three tests
        // hold. Planes past kMaxClips are dropped without a count.
        if (v.clips.size() < kMaxClips && finite(origin) && normalised(normal, c.normal)) {
            c.origin = origin;
            v.clips.push_back(c);
        }
    }

    // ---- Elements the reader kept as they are --------------------------------------------------
    //
    // What does not have the shape the writer gives (a value the writer
    // never writes, an order it never makes) is drawn element by element,
    // by name, as it stands.

    enum class Kind : unsigned char { Other, Annotation, Capture, Camera, Clip };

    static std::string_view get(const pmi::Node& n, std::string_view name)
    {
        // The first attribute of that name wins. An absent attribute and an empty one both give an
        // empty view, so has() is there to tell them apart. The view points into the node.
        for (const pmi::Attribute& a : n.attributes)
            if (a.name == name)
                return a.value;
        return std::string_view();
    }
    static bool has(const pmi::Node& n, std::string_view name)
    {
        return std::any_of(n.attributes.begin(), n.attributes.end(),
                           [name](const pmi::Attribute& a) { return a.name == name; });
    }
    static double numberOf(std::string_view text) { return number(firstLine(text, 400)); }
    static Vec3 coordinatesOf(const pmi::Node& n)
    {
        return {numberOf(get(n, "X")), numberOf(get(n, "Y")), numberOf(get(n, "Z"))};
    }

    void record(Mark& m, const pmi::Node& n)
    {
        if (m.record.size() >= kMaxRecordBytes)
            return;
        // Makes the same forms of line as value(), point() and attributes() do: "Value" comes
        // first, then coordinates, then up to four attributes. A prefix is dropped from an
        // attribute's name, so "xsi:type" is listed as "type". An element without attributes adds
        // no line.
        std::string line = cutUnits(n.name, 64);
        if (has(n, "Value")) {
            line += " = " + firstLine(get(n, "Value"), kMaxValueBytes);
        } else if (has(n, "X")) {
            line += " = (" + shortReal(firstLine(get(n, "X"), 32)) + ", " + shortReal(firstLine(get(n, "Y"), 32)) +
                    ", " + shortReal(firstLine(get(n, "Z"), 32)) + ')';
        } else {
            if (n.attributes.empty())
                return;
            for (std::size_t i = 0; i < n.attributes.size() && i < 4; ++i) {
                std::string_view local = n.attributes[i].name;
                if (local.find(':') != std::string_view::npos)
                    local.remove_prefix(local.find(':') + 1);
                line += i == 0 ? " " : ", ";
                line += cutUnits(local, 32);
                line += "=" + firstLine(n.attributes[i].value, kMaxValueBytes);
            }
        }
        addLine(m, line);
    }

    void node(const pmi::Node& n, Kind parent = Kind::Other)
    {
        // A node uses up one entry and its children follow, so the tree and the places have to
        // list the elements in the same order. Unlike pathOf(), nothing is skipped here: one entry
        // too many or too few would shift the kind and path of all that follow.
        if (m_next >= m_places.size())
            return;
        const Places::Entry& place = m_places[m_next++];
        const Element e = place.element;
        Kind kind = Kind::Other;
        if (pmi::info(e).annotation) {
            kind = Kind::Annotation;
            Open o = open(e, m_places.path(place));
            if (o.mark != nullptr)
                record(*o.mark, n);
            o.mark = nullptr; // the marks move as further annotations begin: o.index holds
            m_open.push_back(std::move(o));
        } else {
            element(n, e, parent, kind);
        }
        // The children learn what they are inside of from kind, which element() may have changed
        // through its reference.
        for (const pmi::Node& child : n.children)
            node(child, kind);
        if (kind == Kind::Annotation) {
            // Fetched after the children, since a nested annotation may have made m_open grow and
            // move. The innermost annotation is last, and nested ones have removed themselves by
            // now.
            Open& o = m_open.back();
            if (o.index != kNotDrawn)
                m_r.compose(o.values, m_r.m_marks[o.index]);
            m_open.pop_back();
        } else if (kind == Kind::Camera && m_inCamera) {
            // A camera without its four vectors cannot be drawn through.
            m_r.m_views.back().hasCamera = m_cameraVectors == 4;
            // Cleared so that values of a later camera are not taken for this one's.
            m_inCamera = false;
        } else if (kind == Kind::Clip && m_clipParts == 2) {
            // Kind::Clip is given only when the capture has a view, so back() is that view. Both
            // parts must have been read first, whichever came before the other.
            clip(m_r.m_views.back(), m_clipOrigin, m_clipNormal);
        }
    }

    // A kept element other than an annotation: a capture or its camera
    // begins, a camera's value, or an open annotation's record line,
    // geometry and label value.
    void element(const pmi::Node& n, Element e, Kind parent, Kind& kind)
    {
        if (e == Element::Capture) {
            kind = Kind::Capture;
            beginView(get(n, "Name"));
            return;
        }
        if (e == Element::CameraProperties) {
            kind = Kind::Camera;
            const std::vector<View>& views = m_r.m_views;
            // True just for a camera directly in a capture that has a view and no usable camera
            // yet. As hasCamera is set when a camera ends with its four vectors, a second camera
            // gets its turn if the first fell short.
            m_inCamera = parent == Kind::Capture && m_r.m_viewsNotDrawn == 0 && !views.empty() &&
                         !views.back().hasCamera;
            m_cameraVectors = 0;
            return;
        }
        if (e == Element::ClippingPlaneInformation) {
            if (parent == Kind::Capture && m_r.m_viewsNotDrawn == 0 && !m_r.m_views.empty())
                kind = Kind::Clip;
            // Counted afresh for each plane, so that the origin of one cannot be paired with the
            // normal of another.
            m_clipParts = 0;
            return;
        }
        if (parent == Kind::Clip && (e == Element::ClippingPlaneOrigin || e == Element::ClippingPlaneNormal)) {
            (e == Element::ClippingPlaneOrigin ? m_clipOrigin : m_clipNormal) = coordinatesOf(n);
            ++m_clipParts;
            return;
        }
        if (m_inCamera && parent == Kind::Camera) {
            cameraValue(n, e);
            return;
        }
        // From here on the element belongs to the innermost open annotation. Outside of one, or in
        // one that is not drawn, there is no mark to add to.
        if (m_open.empty() || m_open.back().index == kNotDrawn)
            return;
        Open& o = m_open.back();
        Mark& m = m_r.m_marks[o.index];
        record(m, n);
        geometry(m, n, e);
        // Record and geometry are taken at any depth, but a label value only from a direct child,
        // so that an element of the same name further down cannot replace it.
        if (parent == Kind::Annotation)
            labelValue(o.values, e, get(n, "Value"));
    }

    // A value of the camera that a capture's picture is drawn through.
    void cameraValue(const pmi::Node& n, Element e)
    {
        View& v = m_r.m_views.back();
        const std::string_view value = get(n, "Value");
        switch (e) {
        // NULL counts as no name, which leaves the caption's camera name empty.
        case Element::Name: v.cameraName = isNull(value) ? std::string() : firstLine(value, 64); break;
        case Element::Type: v.camera.perspective = value == "Perspective"; break;
        case Element::ViewAngle: v.camera.viewAngle = numberOf(value); break;
        case Element::Zoom: v.camera.zoom = numberOf(value); break;
        // The four vectors are counted as they come, in any order; node() reads the count when the
        // camera ends.
        case Element::Origin: v.camera.origin = coordinatesOf(n), ++m_cameraVectors; break;
        case Element::TargetPosition: v.camera.target = coordinatesOf(n), ++m_cameraVectors; break;
        case Element::ViewDirection: v.camera.direction = coordinatesOf(n), ++m_cameraVectors; break;
        case Element::ViewDirectionNormal: v.camera.up = coordinatesOf(n), ++m_cameraVectors; break;
        default: break;
        }
    }

    // The display point and plane, and leaders and dimension lines as the
    // pairs of points that follow one another.
    void geometry(Mark& m, const pmi::Node& n, Element e)
    {
        switch (e) {
        case Element::DisplayPoint: {
            const Vec3 q = coordinatesOf(n);
            // As in display(), the first finite point is kept and later ones are passed over.
            if (!m.hasPoint && finite(q)) {
                m.point = q;
                m.hasPoint = true;
            }
            break;
        }
        case Element::DisplayPlaneNormal: {
            Vec3 normal;
            if (!m.hasNormal && normalised(coordinatesOf(n), normal)) {
                m.normal = normal;
                m.hasNormal = true;
            }
            break;
        }
        case Element::PrimaryDirection: {
            Vec3 primary;
            if (!m.hasPrimary && normalised(coordinatesOf(n), primary)) {
                m.primary = primary;
                m.hasPrimary = true;
            }
            break;
        }
        case Element::LeaderHeadPoint:
        case Element::StartExtremity:
            // Waits for the end point that follows. A second start before it takes the place of
            // the first: starts A and B, then end C, give the pair B to C.
            m_head = coordinatesOf(n);
            m_hasHead = true;
            break;
        case Element::LeaderTailPoint:
        case Element::EndExtremity:
            if (m_hasHead) {
                // The end point decides whether the pair is a leader or a dimension line. An end
                // without a start is ignored, and a start is used once, as the flag is cleared in
                // either case.
                if (e == Element::LeaderTailPoint)
                    leader(m, m_head, coordinatesOf(n));
                else
                    line(m, m_head, coordinatesOf(n));
            }
            m_hasHead = false;
            break;
        default: break;
        }
    }

    // A value child of the annotation, for its label.
    static void labelValue(Pending& p, Element e, std::string_view value)
    {
        // Does for kept elements what the typed methods do through value(), so compose() sees the
        // same fields whichever way an annotation came.
        const std::string text = isNull(value) ? std::string() : firstLine(value, kMaxLabelBytes);
        switch (e) {
        case Element::DimensionType: p.mainType = text; break;
        case Element::DimensionSubType: p.subType = text; break;
        case Element::DimensionValue: p.value = text; break;
        // Limits are parsed from the value itself, not from the text cut for the label, since a
        // cut could change the number.
        case Element::DimTolUpperLimit: p.upper = numberOf(value); break;
        case Element::DimTolLowerLimit: p.lower = numberOf(value); break;
        case Element::DimTolPrecision: p.precision = text; break;
        case Element::TolAlphaNumUval: p.upperText = text; break;
        case Element::TolAlphaNumLval: p.lowerText = text; break;
        case Element::ToleranceType: p.toleranceType = text; break;
        case Element::ModDiaType: p.modDia = text; break;
        case Element::ToleranceMagnitude: p.magnitude = text; break;
        case Element::ZoneModifier1: p.modifier1 = text; break;
        case Element::ZoneModifier2: p.modifier2 = text; break;
        case Element::CompModDiaType: p.compModDia = text; break;
        case Element::CompTolMagnitude: p.compMagnitude = text; break;
        case Element::CompZoneModifier: p.compModifier = text; break;
        case Element::Name: p.name = text; break;
        case Element::Text: p.text = text; break;
        case Element::Field:
            // The same eight as in roughness(); keep the two alike.
            if (p.fields.size() < 8)
                p.fields.push_back(text);
            break;
        default: break;
        }
    }

    std::vector<Open> m_open; // the open annotations of a kept element, innermost last
    // The start of a leader or dimension line, of use only while m_hasHead is set.
    Vec3 m_head;
    bool m_hasHead = false;
    bool m_inCamera = false;
    // Vectors read so far of the camera being walked; reset when a camera begins.
    int m_cameraVectors = 0;
    // Filled in turn as the plane's two elements are met, and of use once m_clipParts is 2.
    Vec3 m_clipOrigin, m_clipNormal;
    int m_clipParts = 0;

    ViewRecorder& m_r;
    const Places& m_places;
    // The next entry of m_places not yet used up. It is shared by pathOf() and node() and moves
    // forward only.
    std::size_t m_next = 0;
};

// A new Walk for each item starts the cursor at its first place and clears the open annotations
// and the half-read pairs, cameras and planes. What outlasts the call is in the recorder.
void ViewRecorder::item(const pmi::Item& item, const Places& places) { Walk(*this, places).item(item); }

} // namespace check
} // namespace zorv
