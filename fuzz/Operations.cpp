// SPDX-License-Identifier: Apache-2.0
// The operations of the writer fuzzer, one function for each writer call;
// what each expects is written from the README's output format.

#include "Operations.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include <xercesc/util/XMLException.hpp>

#include "SaveChecks.h"
#include "ZORVMiXMLWriter.h"

// Runs one operation on the writer and on the model side by side. runOperation() makes a Session,
// whose run() picks a handler by the operation code; the handler reads its arguments from the
// input, predicts the outcome, makes the writer call through attempt() and, if it succeeded, makes
// the same change to the model. Elements are model numbers here, with -1 for null, and
// Model::element() turns them into DOM pointers. The writer's document and the model must change
// together, or later predictions start from the wrong tree. A difference ends the process in
// violated().
XERCES_CPP_NAMESPACE_USE

namespace zorv::fuzz {

namespace {

// Whether a value the caller passed is what it was: the same number with the
// same sign (0 and -0 differ), or a NaN for a NaN (the sign of a NaN product
// is not fixed). Compared as values: the bytes of a double do not tell.
bool sameValue(double a, double b)
{
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b);
    return a == b && std::signbit(a) == std::signbit(b);
}

// ---- Operations -----------------------------------------------------------------------

// What the model predicts an operation raises.
enum class Expect { Success, Refused, InvalidName, Hierarchy };

const char* expectName(Expect e)
{
    switch (e) {
    case Expect::Success: return "success";
    case Expect::Refused: return "std::invalid_argument";
    case Expect::InvalidName: return "DOMException INVALID_CHARACTER_ERR";
    case Expect::Hierarchy: return "DOMException HIERARCHY_REQUEST_ERR";
    }
    return "?";
}

// Runs `call`, checks that it raises what `expected` says, and returns
// whether it succeeded.
template <class F>
bool attempt(Expect expected, F&& call)
{
    // Stays Success unless a handler below changes it. The handlers that call violated() do not
    // come back, so after the try block `got` holds one of the four outcomes that the model knows.
    Expect got = Expect::Success;
    std::string detail;
    try {
        call();
    } catch (const DOMException& e) {
        // DOMException is caught before std::exception because the library's errors can be both at
        // once; in the other order the code that tells a bad name from a bad hierarchy would be
        // lost.
        if (e.code == DOMException::INVALID_CHARACTER_ERR)
            got = Expect::InvalidName;
        else if (e.code == DOMException::HIERARCHY_REQUEST_ERR)
            got = Expect::Hierarchy;
        else
            violated("the operation raised DOMException " + std::to_string(e.code) + ", expected " +
                     expectName(expected));
    } catch (const std::invalid_argument& e) {
        got = Expect::Refused;
        detail = e.what();
    } catch (const XMLException&) {
        violated(std::string("the operation raised an XMLException, expected ") + expectName(expected));
    } catch (const std::exception& e) {
        violated(std::string("the operation raised ") + e.what() + ", expected " + expectName(expected));
    } catch (...) {
        violated(std::string("the operation raised an unknown exception, expected ") + expectName(expected));
    }
    // A mismatch ends the run here. A caller that expected Success therefore gets true, and one
    // that expected an error gets false and must leave the model as it was.
    if (got != expected)
        violated(std::string("the operation gave ") + expectName(got) + (detail.empty() ? "" : " (" + detail + ")") +
                 ", expected " + expectName(expected));
    if (g_options.verbose)
        trace(expectName(got) + (detail.empty() ? std::string() : " (" + detail + ")"));
    return got == Expect::Success;
}

template <class E>
Expected enumValue(E v)
{
    // The spelling is taken from ToString() and not written down here, so the expectation is about
    // which value ends up in which element.
    return word(ZORVPMIEnumUtils::ToString(v));
}

Expected trueFalse(bool b) { return word(b ? "TRUE" : "FALSE"); }
// An empty text is expected as the word NULL, which is also what the text "NULL" itself gives.
// Handlers whose element keeps an empty value use textValue() instead.
Expected textOrNull(const std::u16string& s) { return s.empty() ? word("NULL") : textValue(s); }

// Lives for one operation and holds references, so the tree and the position in the input carry
// over from one Session to the next. `scale` must be the factor that the writer multiplies by,
// since the expected lengths are computed from it.
class Session {
public:
    Session(ZORVMiXMLWriter& writer, Model& model, double scaleFactor, Reader& input)
        : w(writer), m(model), scale(scaleFactor), in(input)
    {
    }

    void run(std::uint8_t code)
    {
        // The modulo makes an operation out of every byte value, so no input is rejected for its
        // code.
        switch (code % kOpCount) {
        case OpCreateElement: return createElement();
        case OpCreateChild: return createChild();
        case OpCreateValueChild: return createValueChild();
        case OpCreateAttributeChild: return createAttributeChild();
        case OpAppendChild: return appendChild();
        case OpSetAttribute: return setAttribute();
        case OpDimension: return dimension();
        case OpGeomtol: return geomtol();
        case OpComposite: return composite();
        case OpDatumTarget: return datumTarget();
        case OpRoughness: return roughness();
        case OpRoughnessCount: return roughnessCount();
        case OpRoughnessField: return roughnessField();
        case OpRoughnessFooter: return roughnessFooter();
        case OpText: return textAnnotation("Text_Annotation", false);
        case OpFlagNote: return textAnnotation("Flagnote_Annotation", true);
        case OpDisplay: return display();
        case OpLeader: return leader();
        case OpExtremities: return extremities();
        case OpCapture: return capture();
        case OpHiddenText: return hiddenText();
        case OpClippingPlane: return clippingPlane();
        case OpCamera: return camera();
        case OpSave: {
            // Read into a variable first because C++ does not fix the order in which function
            // arguments are evaluated. With both reads in the call, the two bytes could swap their
            // roles between compilers.
            const std::uint8_t limit = in.byte();
            return save(w, m, limit, in.byte());
        }
        case OpForeign: return foreign();
        case OpNested: return nested();
        default: return;
        }
    }

private:
    // An element by the input's number, as the model's node: -1 is null.
    int elem()
    {
        // 0xFF is null, 0xFE the element added last, and other bytes count through the handles:
        // with 5 handles, byte 7 gives handle 2. Past the end of the input byte() returns 0, which
        // is the root. The modulo is sound because the root is a handle from the start.
        const std::uint8_t b = in.byte();
        if (b == 0xFF)
            return -1;
        if (b == 0xFE)
            return m.last();
        return m.handle(b % m.handleCount());
    }

    std::vector<double> array(std::size_t n, bool& isNull)
    {
        // An odd byte means a null pointer: no numbers are read and the vector stays empty. The
        // callers then pass nullptr, and the comparisons after the call find nothing to compare.
        isNull = in.flag();
        std::vector<double> v;
        if (!isNull)
            for (std::size_t i = 0; i < n; ++i)
                v.push_back(in.number());
        return v;
    }

    void checkArray(const std::vector<double>& now, const std::vector<double>& expected, const char* what)
    {
        // The sizes are compared first because std::equal() walks the second range as far as the
        // first one goes. sameValue() lets a NaN match a NaN, which == would not.
        if (now.size() != expected.size() || !std::equal(now.begin(), now.end(), expected.begin(), sameValue))
            violated(std::string("the caller's ") + what + " array holds other values than expected afterwards");
    }

    // The element the operation returned must be `expected` (a model number).
    void checkReturned(DOMElement* got, int expected)
    {
        // For -1 the expected element is null, so this also covers calls that should hand a null
        // parent straight back.
        if (got != m.element(expected))
            violated("the operation returned another element than expected");
    }

    // ---- Primitives ----

    void createElement()
    {
        const std::u32string given = in.text();
        // The name is predicted as it looks after the code page: "a" followed by U+00E9 becomes
        // "a?", which is no valid name, so InvalidName is expected. An empty name is invalid too.
        const std::u16string name = throughCodePage(utf16(given));
        DOMElement* e = nullptr;
        if (attempt(validName(name) ? Expect::Success : Expect::InvalidName,
                    [&] { e = w.CreateElement(ZORVString(wide(given).c_str())); }))
            m.add(e, name, -1);
    }

    void createChild()
    {
        const std::u32string given = in.text();
        const int parent = elem();
        const std::u16string name = throughCodePage(utf16(given));
        // The null parent is tested first, so a bad name under a null parent is expected as
        // Refused and not as InvalidName.
        const Expect expect = parent < 0 ? Expect::Refused : validName(name) ? Expect::Success : Expect::InvalidName;
        DOMElement* e = nullptr;
        if (attempt(expect, [&] { e = w.CreateChild(ZORVString(wide(given).c_str()), m.element(parent)); }))
            m.add(e, name, parent);
    }

    void createValueChild()
    {
        const std::u32string name = in.text();
        const std::u32string value = in.text();
        const int parent = elem();
        // The name is judged as given, without throughCodePage(), so U+00E9 can be part of a valid
        // name here while createChild() expects it to be refused.
        const Expect expect = parent < 0               ? Expect::Refused
                              : validName(utf16(name)) ? Expect::Success
                                                       : Expect::InvalidName;
        DOMElement* e = nullptr;
        if (attempt(expect, [&] {
                e = w.CreateChild(ZORVString(wide(name).c_str()), ZORVString(wide(value).c_str()), m.element(parent));
            })) {
            const int id = m.add(e, utf16(name), parent);
            m[id].attributes[u"Value"] = textValue(utf16(value));
        }
    }

    void createAttributeChild()
    {
        const std::u32string name = in.text();
        const std::u32string attribute = in.text();
        const std::u32string value = in.text();
        const int parent = elem();
        // A bad element name and a bad attribute name give the same error, and the model then
        // gains no node: the call is expected to leave nothing half made under the parent.
        Expect expect = Expect::Success;
        if (parent < 0)
            expect = Expect::Refused;
        else if (!validName(utf16(name)) || !validName(utf16(attribute)))
            expect = Expect::InvalidName;
        DOMElement* e = nullptr;
        if (attempt(expect, [&] {
                e = w.CreateChild(ZORVString(wide(name).c_str()), ZORVString(wide(attribute).c_str()),
                                  ZORVString(wide(value).c_str()), m.element(parent));
            })) {
            const int id = m.add(e, utf16(name), parent);
            m[id].attributes[utf16(attribute)] = textValue(utf16(value));
        }
    }

    void appendChild()
    {
        const int parent = elem();
        const int child = elem();
        if (parent < 0 || child < 0) {
            // A null on either side is expected to pass without an exception and without effect,
            // so the model is not touched.
            attempt(Expect::Success, [&] { ZORVMiXMLWriter::AppendChild(m.element(parent), m.element(child)); });
            return;
        }
        // An element under itself or under one of its descendants, and the
        // root under any element, raise HIERARCHY_REQUEST_ERR and change
        // nothing.
        const Expect expect = child == 0 || m.ancestorOrSelf(child, parent) ? Expect::Hierarchy : Expect::Success;
        if (attempt(expect, [&] { ZORVMiXMLWriter::AppendChild(m.element(parent), m.element(child)); }))
            m.append(parent, child);
    }

    void setAttribute()
    {
        // Picks the member function or the static one. The prediction below is the same for both.
        const bool member = in.flag();
        const int element = elem();
        const std::u32string name = in.text();
        const std::u32string value = in.text();
        // A null element: nothing happens, not even the name check.
        const Expect expect = element < 0              ? Expect::Success
                              : validName(utf16(name)) ? Expect::Success
                                                       : Expect::InvalidName;
        // The check of `element` after the call is needed because a null element also counts as a
        // success, and -1 must not index the model. Setting an attribute again replaces the
        // expected value.
        if (attempt(expect,
                    [&] {
                        const ZORVString n(wide(name).c_str());
                        const ZORVString v(wide(value).c_str());
                        if (member)
                            w.SetElementAttribute(m.element(element), n, v);
                        else
                            ZORVMiXMLWriter::DOMElement_SetAttribute(m.element(element), n, v);
                    }) &&
            element >= 0)
            m[element].attributes[utf16(name)] = textValue(utf16(value));
    }

    // ---- Through the DOM itself ----

    // What a caller may add through the Xerces API besides the writer's
    // calls. Most of it the library's own serializer must leave to Xerces';
    // a second text part of an attribute it writes itself.
    void foreign()
    {
        const std::uint8_t kind = in.byte();
        const int element = elem();
        const std::u16string a = utf16(in.text());
        const std::u16string b = utf16(in.text());
        // Returns only after the two texts are read, so a null element uses up the same bytes and
        // the next operation starts at the same place.
        if (element < 0)
            return;
        DOMElement* e = m.element(element);
        DOMDocument* doc = e->getOwnerDocument();
        Node& node = m[element];
        static const XMLCh kUri[] = u"urn:zorv-fuzz";
        try {
            switch (kind % 10) {
            case 0: e->appendChild(doc->createTextNode(a.c_str())); break;
            case 1: e->appendChild(doc->createComment(a.c_str())); break;
            case 2: {
                // Xerces 3.2.4's serializer never returns from a CDATA
                // section that ends in an unpaired high surrogate: no
                // surrogates in CDATA, so that the fuzzer does not stop there.
                std::u16string data = a;
                for (char16_t& c : data)
                    if (c >= 0xD800 && c <= 0xDFFF)
                        c = u'?';
                e->appendChild(doc->createCDATASection(data.c_str()));
                break;
            }
            case 3: e->appendChild(doc->createProcessingInstruction(a.c_str(), b.c_str())); break;
            case 4: e->appendChild(doc->createElementNS(kUri, a.c_str())); break;
            case 5: e->appendChild(doc->createElementNS(nullptr, a.c_str())); break;
            case 6: e->setAttributeNS(kUri, a.c_str(), b.c_str()); break;
            case 7:
            case 8: {
                // A second part of an attribute's value: a text node, which
                // the value's read-back holds too, or an entity reference.
                if (node.attributes.empty())
                    return;
                auto it = node.attributes.begin();
                // In these two kinds the length of `b` selects the attribute: with 3 attributes
                // and 7 units it is number 1 in the map's order.
                std::advance(it, static_cast<std::ptrdiff_t>(b.size() % node.attributes.size()));
                DOMAttr* attribute = e->getAttributeNode(it->first.c_str());
                if (attribute == nullptr)
                    violated("the model's attribute " + show(it->first) + " is not on the element");
                if (kind % 10 == 7) {
                    attribute->appendChild(doc->createTextNode(a.c_str()));
                    // The model can follow this change, since reading the value back gives both
                    // parts joined: "25" and "x" become "25x". It therefore returns without
                    // counting a foreign node, while an entity reference falls through to the
                    // count.
                    it->second = textValue(it->second.text + a);
                    trace("a text part appended to attribute " + show(it->first));
                    return;
                }
                attribute->appendChild(doc->createEntityReference(a.c_str()));
                break;
            }
            default:
                // The declaration's standalone="yes".
                doc->setXmlStandalone(!doc->getXmlStandalone());
                // Standalone belongs to the whole document, so it is counted on the root whichever
                // element the input named. Setting adds 1 and clearing takes it away, which brings
                // the root back to its count before the two toggles.
                m[0].foreign += doc->getXmlStandalone() ? 1 : -1;
                trace(doc->getXmlStandalone() ? "standalone set" : "standalone cleared");
                return;
            }
        } catch (const DOMException& x) {
            // A name the DOM refuses: nothing was added.
            trace("the DOM refused it: DOMException " + std::to_string(x.code));
            return;
        }
        // Reached only when the DOM took the node. The new node gets no model number, so later
        // operations cannot name it, and Model::holdsForeign() reports it while `element` is under
        // the node it starts from.
        ++node.foreign;
        trace("node of kind " + std::to_string(kind % 10) + " added");
    }

    // A chain of nested elements of one name under an element, for depth.
    void nested()
    {
        const std::u32string given = in.text();
        int parent = elem();
        // From 1 level for byte 0 to 2041 levels for byte 255, so a few such operations can fill
        // the model.
        const int count = in.byte() * 8 + 1;
        const std::u16string name = throughCodePage(utf16(given));
        if (parent < 0 || !validName(name))
            return;
        // full() is asked again before each level because m.add() grows the model inside the loop.
        // The chain may end up shorter than `count`.
        for (int i = 0; i < count && !m.full(); ++i) {
            DOMElement* e = nullptr;
            if (!attempt(Expect::Success,
                         [&] { e = w.CreateChild(ZORVString(wide(given).c_str()), m.element(parent)); }))
                return;
            parent = m.add(e, name, parent);
        }
    }

    // ---- Annotations ----

    void dimension()
    {
        const std::u32string name = in.text();
        const bool hidden = in.flag();
        const auto mainType = static_cast<ZORVPMIDimensionMainType>(in.integer());
        const auto subType = static_cast<ZORVPMIDimensionType>(in.integer());
        // The initializers of one declaration are evaluated from left to right, so the numbers are
        // read in the order written. Moving the reads into the writer call would lose that order.
        const double value = in.number(), upper = in.number(), lower = in.number(), precision = in.number();
        const std::u32string upperText = in.text(), lowerText = in.text(), note = in.text();
        const std::int32_t validity = in.integer();
        DOMElement* e = nullptr;
        if (!attempt(Expect::Success, [&] {
                e = w.WriteDimensionInfo(ZORVString(wide(name).c_str()), hidden, mainType, subType, value, upper, lower,
                                         precision, ZORVString(wide(upperText).c_str()),
                                         ZORVString(wide(lowerText).c_str()), ZORVString(wide(note).c_str()), validity);
            }))
            return;
        const int id = m.add(e, u"Dimension_Annotation", -1);
        // An empty name is expected to give no Name attribute at all, unlike the child elements
        // below, which say NULL. Visibility likewise appears only on a hidden annotation.
        if (!name.empty())
            m[id].attributes[u"Name"] = textValue(utf16(name));
        if (hidden)
            m[id].attributes[u"Visibility"] = word("FALSE");
        const std::int32_t sub = subType;
        // For sub-types 4, 15 and 21 the value and its two limits are written as given, otherwise
        // they are multiplied. With a scale of 1000, a value of 0.025 is expected as 25.000000,
        // but as 0.025000 for sub-type 15.
        const double factor = sub == 4 || sub == 15 || sub == 21 ? 1.0 : scale;
        m.addValue(id, "Dimension_Type", enumValue(mainType));
        m.addValue(id, "Dimension_SubType", enumValue(subType));
        m.addValue(id, "Dimension_Value", product("%f", value, factor));
        m.addValue(id, "Dim_Tol_UpperLimit", product("%f", upper, factor));
        m.addValue(id, "Dim_Tol_LowerLimit", product("%f", lower, factor));
        // The precision is not a length and stays unscaled whatever the sub-type is.
        m.addValue(id, "Dim_Tol_Precision", fixed6(precision));
        m.addValue(id, "Tol_AlphaNum_Uval", textOrNull(utf16(upperText)));
        m.addValue(id, "Tol_AlphaNum_Lval", textOrNull(utf16(lowerText)));
        m.addValue(id, "Note", textOrNull(utf16(note)));
        m.addValue(id, "Dimension_Validity", integer(validity));
        attachDetached(id, e);
    }

    void geomtol()
    {
        const auto type = static_cast<ZORVPMIToleranceType>(in.integer());
        const auto valueType = static_cast<ZORVPMIToleranceValueType>(in.integer());
        const double magnitude = in.number(), refinement = in.number(), rate1 = in.number(), rate2 = in.number();
        const auto modifier1 = static_cast<ZORVPMIToleranceModifier>(in.integer());
        const auto modifier2 = static_cast<ZORVPMIToleranceModifier>(in.integer());
        const double projected = in.number(), shift = in.number();
        const bool allAround = in.flag();
        const bool nullNote = in.flag();
        // The note is a raw wchar_t text: any value may reach the writer.
        const std::u32string note = nullNote ? std::u32string() : in.text(true);
        const std::int32_t semantic = in.integer();
        // A raw text can hold values that are no code point, such as 0x110000, and one of them is
        // enough to expect a refusal. Unpaired surrogates are below the limit and do not count.
        bool noCodePoint = false;
        for (char32_t c : note)
            noCodePoint = noCodePoint || c > 0x10FFFF;
        // The pointer passed below covers the whole note, because Reader turns a zero character
        // into a space and the text thus ends only at its terminator.
        const std::wstring noteText = wide(note);
        DOMElement* e = nullptr;
        if (!attempt(noCodePoint ? Expect::Refused : Expect::Success, [&] {
                e = w.WriteGeomtolAttributeInfo(type, valueType, magnitude, refinement, rate1, rate2, modifier1,
                                                modifier2, projected, shift, allAround,
                                                nullNote ? nullptr : noteText.c_str(), semantic);
            })) {
            // Reads and drops the byte that attachDetached() would have used, so that a refused
            // note leaves the input at the same place as an accepted one.
            elem(); // the element it would have been appended to
            return;
        }
        const int id = m.add(e, u"Geomtol_Annotation", -1);
        m.addValue(id, "Tolerance_type", enumValue(type));
        m.addValue(id, "Mod_dia_type", enumValue(valueType));
        m.addValue(id, "Tolerance_Magnitude", product("%f", magnitude, scale));
        m.addValue(id, "Tolerance_Refinement", product("%f", refinement, scale));
        m.addValue(id, "Rate_Unit1", product("%f", rate1, scale));
        m.addValue(id, "Rate_Unit2", product("%f", rate2, scale));
        m.addValue(id, "Zone_Modifier1", enumValue(modifier1));
        m.addValue(id, "Zone_Modifier2", enumValue(modifier2));
        m.addValue(id, "Projected_Magnitude", product("%f", projected, scale));
        // The shift is written as given, although the magnitudes and rates around it are
        // multiplied by the scale.
        m.addValue(id, "Profile_Shift", fixed6(shift));
        m.addValue(id, "All_Around", trueFalse(allAround));
        // A null note and an empty one look the same here: both left `note` empty and are expected
        // as NULL.
        m.addValue(id, "Note", textOrNull(utf16(note)));
        m.addValue(id, "Semantic", trueFalse(semantic != 0));
        attachDetached(id, e);
    }

    void composite()
    {
        const bool isComposite = in.flag();
        const auto valueType = static_cast<ZORVPMIToleranceValueType>(in.integer());
        const double magnitude = in.number(), rate1 = in.number(), rate2 = in.number();
        const auto modifier = static_cast<ZORVPMIToleranceModifier>(in.integer());
        const int parent = elem();
        DOMElement* got = nullptr;
        // The parent matters only for a composite tolerance. Without one the call is expected to
        // succeed even on null, add nothing and return the parent it was given.
        const Expect expect = isComposite && parent < 0 ? Expect::Refused : Expect::Success;
        if (!attempt(expect, [&] {
                got = w.WriteCompositeGeomtolInfo(isComposite, valueType, magnitude, rate1, rate2, modifier,
                                                  m.element(parent));
            }))
            return;
        checkReturned(got, parent);
        if (!isComposite)
            return;
        // These children are appended to the existing parent, so running the operation twice on
        // one element gives two sets of them. They get no handle, because the writer returns the
        // parent and not the new elements.
        m.addValue(parent, "Comp_Mod_Dia_Type", enumValue(valueType));
        m.addValue(parent, "Comp_Tol_Magnitude", product("%f", magnitude, scale));
        m.addValue(parent, "Comp_Rate_Unit1", product("%f", rate1, scale));
        m.addValue(parent, "Comp_Rate_Unit2", product("%f", rate2, scale));
        m.addValue(parent, "Comp_Zone_Modifier", enumValue(modifier));
    }

    void datumTarget()
    {
        const auto type = static_cast<ZORVPMIDatumTargetType>(in.integer());
        const std::u32string note = in.text(), name = in.text();
        bool null1 = false, null2 = false;
        std::vector<double> p1 = array(3, null1), p2 = array(3, null2);
        // Copies taken before the call, because the writer gets pointers into p1 and p2. The
        // arrays are compared before `ok` is looked at, so a refused call must leave them alone
        // too.
        const std::vector<double> given1 = p1, given2 = p2;
        const int parent = elem();
        DOMElement* e = nullptr;
        const bool ok = attempt(parent < 0 ? Expect::Refused : Expect::Success, [&] {
            e = w.WriteDatumTargetInfo(type, ZORVString(wide(note).c_str()), ZORVString(wide(name).c_str()),
                                       null1 ? nullptr : p1.data(), null2 ? nullptr : p2.data(), m.element(parent));
        });
        checkArray(p1, given1, "position");
        checkArray(p2, given2, "position");
        if (!ok)
            return;
        const int id = m.add(e, u"DatumTarget", parent);
        m.addValue(id, "Type", enumValue(type));
        m.addValue(id, "Note", textOrNull(utf16(note)));
        m.addValue(id, "Name", textOrNull(utf16(name)));
        // A null position is no error: its element is expected to be missing, with nothing written
        // in its place.
        if (!null1)
            m.addCoordinate(id, "Orientation_Position_1", p1.data(), scale);
        if (!null2)
            m.addCoordinate(id, "Orientation_Position_2", p2.data(), scale);
    }

    void roughness()
    {
        DOMElement* e = nullptr;
        if (attempt(Expect::Success, [&] { e = w.CreateRoughnessElement(); }))
            attachDetached(m.add(e, u"Roughness_Annotation", -1), e);
    }

    void roughnessCount()
    {
        const int parent = elem();
        const std::int32_t count = in.integer();
        // The variable itself goes into the call, and checkReturned() afterwards makes sure that
        // it still points to the parent's element.
        DOMElement* ref = m.element(parent);
        DOMElement* e = nullptr;
        if (!attempt(parent < 0 ? Expect::Refused : Expect::Success,
                     [&] { e = w.WriteNumberOfFieldsInRoughness(ref, count); }))
            return;
        checkReturned(ref, parent);
        // The writer returns this element, so it becomes a handle that later operations can name.
        // Its number goes into a Count attribute and not into Value.
        const int id = m.add(e, u"Fields", parent);
        m[id].attributes[u"Count"] = integer(count);
    }

    void roughnessField()
    {
        const int parent = elem();
        const std::int32_t index = in.integer();
        const std::u32string text = in.text();
        DOMElement* ref = m.element(parent);
        if (!attempt(parent < 0 ? Expect::Refused : Expect::Success,
                     [&] { w.WriteRoughnessFieldInfo(ref, index, ZORVString(wide(text).c_str())); }))
            return;
        checkReturned(ref, parent);
        char name[32];
        // The index becomes part of the element name, sign included: -1 gives Field_-1, still a
        // valid name because a hyphen may follow the first character. The buffer holds the longest
        // case, Field_-2147483648.
        std::snprintf(name, sizeof name, "Field_%d", static_cast<int>(index));
        // An empty field text is expected as an empty Value, not as NULL.
        m.addValue(parent, name, textValue(utf16(text)));
    }

    void roughnessFooter()
    {
        const int parent = elem();
        const auto applicability = static_cast<ZORVPMIRoughnessApplicabilityType>(in.integer());
        const auto obtention = static_cast<ZORVPMIRoughnessObtentionType>(in.integer());
        const double factor = in.number();
        DOMElement* ref = m.element(parent);
        if (!attempt(parent < 0 ? Expect::Refused : Expect::Success,
                     [&] { w.WriteRoughnessFooterInfo(ref, applicability, obtention, factor); }))
            return;
        checkReturned(ref, parent);
        m.addValue(parent, "Applicability_type", enumValue(applicability));
        m.addValue(parent, "Obtention_type", enumValue(obtention));
        // The factor is multiplied by the scale as lengths are: 2 with a scale of 1000 is expected
        // as 2000.000000.
        m.addValue(parent, "Scale_Factor", product("%f", factor, scale));
    }

    void textAnnotation(const char* name, bool flagNote)
    {
        const std::u32string text = in.text();
        DOMElement* e = nullptr;
        if (!attempt(Expect::Success, [&] {
                const ZORVString t(wide(text).c_str());
                e = flagNote ? w.WriteFlagNoteInfo(t) : w.WriteTextInfo(t);
            }))
            return;
        const int id = m.add(e, u16(name), -1);
        // An empty text stays an empty Value here, where the notes of the other annotations turn
        // into NULL.
        m.addValue(id, "Text", textValue(utf16(text)));
        attachDetached(id, e);
    }

    // ---- Presentation and views ----

    void display()
    {
        bool isNull = false;
        std::vector<double> d = array(9, isNull);
        const std::vector<double> given = d;
        const int parent = elem();
        DOMElement* e = nullptr;
        const bool ok = attempt(isNull || parent < 0 ? Expect::Refused : Expect::Success,
                                [&] { e = w.WritePMIDisplayInfo(isNull ? nullptr : d.data(), m.element(parent)); });
        // On success the writer is expected to store the scaled point back into the caller's
        // array: with a scale of 1000 the point 0.1, 0.02, 0 becomes 100, 20, 0, while the six
        // direction values stay. A caller that passes the same array again has its point scaled
        // twice.
        std::vector<double> expected = given;
        if (ok)
            for (int i = 0; i < 3; ++i)
                expected[static_cast<std::size_t>(i)] = given[static_cast<std::size_t>(i)] * scale;
        // Stored back scaled when it worked, untouched when it did not.
        if (!isNull && !sameOrBothNan(d, expected))
            violated("the display array does not hold the scaled point afterwards (or changed on failure)");
        if (!ok)
            return;
        const int id = m.add(e, u"Display_Information", parent);
        // Taken from the copy `given`, because `d` holds the scaled point by now and product()
        // would scale it once more. The two directions use a factor of 1.
        m.addCoordinate(id, "Display_Point", given.data(), scale);
        m.addCoordinate(id, "Display_Plane_Normal", given.data() + 3, 1.0);
        m.addCoordinate(id, "Primary_Direction", given.data() + 6, 1.0);
    }

    void leader()
    {
        bool isNull = false;
        std::vector<double> l = array(6, isNull);
        const std::vector<double> given = l;
        const int info = elem();
        const int parent = elem();
        DOMElement* ref = m.element(info);
        Expect expect = Expect::Success;
        // One of the two elements is enough: the leader goes into `info` if there is one, and the
        // parent is needed only to make a new Display_Information.
        if (isNull || (info < 0 && parent < 0))
            expect = Expect::Refused;
        DOMElement* got = nullptr;
        const bool ok = attempt(expect, [&] {
            got = w.WritePMILeaderInfo(isNull ? nullptr : l.data(), ref, m.element(parent));
        });
        checkArray(l, given, "leader");
        if (!ok) {
            // A refused call must leave the caller's pointer as it was, null included.
            checkReturned(ref, info);
            return;
        }
        if (got != ref)
            violated("WritePMILeaderInfo returned another element than the one it added the leader to");
        // With a null `info` the writer makes the element and stores it in `ref`, so it enters the
        // model as a new handle under `parent`. Otherwise `ref` must be unchanged, and `parent`
        // plays no part.
        int target = info;
        if (info < 0)
            target = m.add(ref, u"Display_Information", parent);
        else
            checkReturned(ref, info);
        m.addCoordinate(target, "Leader_Head_Point", given.data(), scale);
        m.addCoordinate(target, "Leader_Tail_Point", given.data() + 3, scale);
    }

    void extremities()
    {
        bool isNull = false;
        std::vector<double> x = array(6, isNull);
        const std::vector<double> given = x;
        const int parent = elem();
        DOMElement* e = nullptr;
        const bool ok = attempt(isNull || parent < 0 ? Expect::Refused : Expect::Success, [&] {
            e = w.WriteDimensionExtremetiesInfo(isNull ? nullptr : x.data(), m.element(parent));
        });
        checkArray(x, given, "extremities");
        if (!ok)
            return;
        const int id = m.add(e, u"Dimension_Line_Extremities", parent);
        // Both ends are points and are scaled, but unlike the display point the result is not
        // stored back into the caller's array.
        m.addCoordinate(id, "Start_Extremity", given.data(), scale);
        m.addCoordinate(id, "End_Extremity", given.data() + 3, scale);
    }

    void capture()
    {
        const std::u32string name = in.text();
        const bool hidden = in.flag(), current = in.flag();
        const std::u32string hiddenText = in.text();
        DOMElement* e = nullptr;
        if (!attempt(Expect::Success, [&] {
                e = w.WriteCaptureInfo(ZORVString(wide(name).c_str()), hidden, current,
                                       ZORVString(wide(hiddenText).c_str()));
            }))
            return;
        const int id = m.add(e, u"Capture", -1);
        if (!name.empty())
            m[id].attributes[u"Name"] = textValue(utf16(name));
        if (hidden)
            m[id].attributes[u"Visibility"] = word("FALSE");
        if (current)
            m[id].attributes[u"Current"] = word("TRUE");
        // An empty hidden text is expected to leave the element out, with no NULL in its place.
        if (!hiddenText.empty())
            m.addValue(id, "HiddenText", textValue(utf16(hiddenText)));
        attachDetached(id, e);
    }

    void hiddenText()
    {
        const int element = elem();
        const std::u32string text = in.text();
        DOMElement* got = nullptr;
        // With an empty text there is nothing to write, so even a null element is expected to
        // succeed and to come back as null.
        const Expect expect = !text.empty() && element < 0 ? Expect::Refused : Expect::Success;
        if (!attempt(expect,
                     [&] { got = w.WriteCaptureHiddenTextInfo(m.element(element), ZORVString(wide(text).c_str())); }))
            return;
        checkReturned(got, element);
        if (!text.empty())
            m.addValue(element, "HiddenText", textValue(utf16(text)));
    }

    void clippingPlane()
    {
        // The parent is read before the array here, while the display, leader and extremities
        // handlers read it after. The order is part of the input format, so changing it would give
        // existing inputs another meaning.
        const int parent = elem();
        bool isNull = false;
        std::vector<double> p = array(6, isNull);
        const std::vector<double> given = p;
        DOMElement* got = nullptr;
        const bool ok = attempt(isNull || parent < 0 ? Expect::Refused : Expect::Success, [&] {
            got = w.WriteClippingPlaneInfo(m.element(parent), isNull ? nullptr : p.data());
        });
        // As with the display point, the first three values are expected back scaled after a
        // success and all six untouched after a refusal.
        std::vector<double> expected = given;
        if (ok)
            for (int i = 0; i < 3; ++i)
                expected[static_cast<std::size_t>(i)] = given[static_cast<std::size_t>(i)] * scale;
        if (!isNull && !sameOrBothNan(p, expected))
            violated("the plane array does not hold the scaled origin afterwards (or changed on failure)");
        if (!ok)
            return;
        checkReturned(got, parent);
        // Added without a handle, because the call returns the parent. Later operations cannot
        // name this element directly.
        const int id = m.addInner(parent, u"Clipping_Plane_Information");
        m.addCoordinate(id, "Clipping_Plane_Origin", given.data(), scale);
        m.addCoordinate(id, "Clipping_Plane_Normal", given.data() + 3, 1.0);
    }

    void camera()
    {
        const std::u32string name = in.text();
        ZORVPMICameraType type = static_cast<ZORVPMICameraType>(in.integer());
        bool isNull = false;
        std::vector<double> c = array(12, isNull);
        const std::vector<double> given = c;
        double viewAngle = in.number(), zoom = in.number();
        const ZORVPMICameraType givenType = type;
        // The type, the angle and the zoom are passed as variables that the writer could change.
        // These copies show whether it did, and the expected texts are built from them.
        const double givenAngle = viewAngle, givenZoom = zoom;
        const int parent = elem();
        DOMElement* e = nullptr;
        // A null array is not refused here, in contrast to the display and clipping plane calls:
        // the camera is then expected without its four coordinate elements.
        const bool ok = attempt(parent < 0 ? Expect::Refused : Expect::Success, [&] {
            e = w.WriteCameraInfo(ZORVString(wide(name).c_str()), type, isNull ? nullptr : c.data(), viewAngle, zoom,
                                  m.element(parent));
        });
        checkArray(c, given, "camera");
        if (type != givenType || !sameValue(viewAngle, givenAngle) || !sameValue(zoom, givenZoom))
            violated("WriteCameraInfo changed the type, view angle or zoom that the caller passed by reference");
        if (!ok)
            return;
        const int id = m.add(e, u"CameraProperties", parent);
        m.addValue(id, "Name", textOrNull(utf16(name)));
        m.addValue(id, "Type", enumValue(givenType));
        m.addValue(id, "ViewAngle", fixed6(givenAngle));
        m.addValue(id, "Zoom", fixed6(givenZoom));
        if (isNull)
            return;
        m.addCoordinate(id, "Origin", given.data(), scale);
        m.addCoordinate(id, "TargetPosition", given.data() + 3, scale);
        // The two directions are scaled like the points, unlike the directions of a display. A
        // component of 1 with a scale of 1000 is expected as 1000.00000000, padded with spaces to
        // 15 characters.
        m.addCoordinate(id, "ViewDirection", given.data() + 6, scale);
        m.addCoordinate(id, "ViewDirectionNormal", given.data() + 9, scale);
    }

    // A detached writer result, appended under the element the input names
    // next (none: it stays detached).
    void attachDetached(int id, DOMElement* e)
    {
        // Read after the new element is in the model, so the input can name that element itself:
        // 0xFE does, and the append is then expected to raise Hierarchy.
        const int parent = elem();
        if (parent < 0)
            return;
        // Under itself or its own subtree: refused, as appendChild models.
        const Expect expect = m.ancestorOrSelf(id, parent) ? Expect::Hierarchy : Expect::Success;
        if (attempt(expect, [&] { ZORVMiXMLWriter::AppendChild(m.element(parent), e); }))
            m.append(parent, id);
    }

    static bool sameOrBothNan(const std::vector<double>& a, const std::vector<double>& b)
    {
        // Needs no check of the sizes: both vectors start as copies of one array, and the writer
        // gets a bare pointer through which it cannot resize either.
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!sameValue(a[i], b[i]))
                return false;
        return true;
    }

    ZORVMiXMLWriter& w;
    Model& m;
    double scale;
    Reader& in;
};

} // namespace

// The entry point for a single operation. The arguments of the operation are read from `input` as
// it runs, so the reader must stand directly behind the operation's code.
void runOperation(ZORVMiXMLWriter& writer, Model& model, double scale, Reader& input, std::uint8_t code)
{
    Session(writer, model, scale, input).run(code);
}

} // namespace zorv::fuzz
