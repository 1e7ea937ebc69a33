// SPDX-License-Identifier: Apache-2.0
#include "pmi/read/ElementCheck.h"

#include "pmi/Text.h"
#include "pmi/read/Characters.h"

// Bounds each start tag before its element counts as open. start() tests the cheap bounds first
// (depth, name length, attribute count), then the running totals of the item, and only then looks
// the names up through known(), which falls back on newName() when its table of recent names
// misses. The first bound passed ends the call through refuse(), and m_depth moves only when all
// have held. The totals and the depth carry over from call to call, so each start() that returns
// true needs its end().
XERCES_CPP_NAMESPACE_USE

namespace zorv {
namespace pmi {
namespace reading {

namespace {

// A name in a message: its first 64 units, enough to tell it, short enough
// for one line.
std::string shown(std::u16string_view name)
{
    std::string out;
    appendUtf8(out, name.substr(0, 64));
    return out;
}

} // namespace

ElementCheck::ElementCheck(const Limits& limits, bool localNames) : m_limits(limits), m_localNames(localNames)
{
    m_attributes.reserve(16);
}

// Always false, so that a check can store its cause and leave start() in one statement.
bool ElementCheck::refuse(std::string cause)
{
    m_refusal = std::move(cause);
    return false;
}

// The slower path of known(), taken when slot `at` holds another name or none. A name met before
// takes the slot back; a new one is kept only if both bounds still hold, and a refused one changes
// nothing.
ElementCheck::Name ElementCheck::newName(std::u16string_view name, std::size_t at)
{
    const auto found = m_names.find(name);
    if (found != m_names.end()) {
        // The slot gets the view of the kept copy, not `name`, whose characters belong to the
        // caller and may not outlast the call.
        m_recent[at] = *found;
        return Name::Known;
    }
    if (m_names.size() >= m_limits.maxDistinctNames)
        return Name::TooMany;
    if (m_nameCharacters + name.size() > m_limits.maxNameCharacters)
        return Name::TooLong;
    m_nameCharacters += name.size();
    // The names are kept where a deque leaves them as it grows.
    m_store.emplace_back(name);
    m_recent[at] = m_store.back();
    m_names.insert(m_store.back());
    return Name::Known;
}

bool ElementCheck::start(std::u16string_view name, const Attributes& attributes)
{
    const std::size_t depth = m_depth + 1;
    if (depth > m_limits.maxDepth)
        return refuse("element '" + shown(name) + "' is nested deeper than " + std::to_string(m_limits.maxDepth) +
                      " elements");
    if (beyondCharacters(name.data(), name.size(), m_limits.maxNameLength))
        return refuse("an element name longer than " + std::to_string(m_limits.maxNameLength) + " characters");
    const XMLSize_t count = attributes.getLength();
    if (count > m_limits.maxAttributes)
        return refuse("more than " + std::to_string(m_limits.maxAttributes) + " attributes on one element");
    // The root at depth 1 and each child of it at depth 2 start from zero; deeper elements add to
    // their item. An item with two children thus reaches 3 elements, itself included.
    if (depth <= 2)
        m_itemElements = m_itemAttributes = m_itemCharacters = 0; // the root, or a new item
    if (depth >= 2 && ++m_itemElements > m_limits.maxItemElements)
        return refuse("an annotation or capture of more than " + std::to_string(m_limits.maxItemElements) +
                      " elements");
    m_itemAttributes += count;
    if (m_itemAttributes > m_limits.maxItemAttributes)
        return refuse("an annotation or capture of more than " + std::to_string(m_limits.maxItemAttributes) +
                      " attributes");
    m_itemCharacters += name.size();
    m_attributes.resize(count);
    for (XMLSize_t i = 0; i < count; ++i) {
        const XMLCh* const attributeName = m_localNames ? attributes.getLocalName(i) : attributes.getQName(i);
        const std::size_t length = std::char_traits<XMLCh>::length(attributeName);
        AttributeView& a = m_attributes[i];
        a.name = std::u16string_view(attributeName, length);
        if (beyondCharacters(attributeName, length, m_limits.maxNameLength))
            return refuse("an attribute name longer than " + std::to_string(m_limits.maxNameLength) + " characters");
        const XMLCh* const value = attributes.getValue(i);
        a.value = std::u16string_view(value, std::char_traits<XMLCh>::length(value));
        if (beyondCharacters(value, a.value.size(), m_limits.maxValueLength))
            return refuse("the value of attribute '" + shown(std::u16string_view(attributeName, length)) +
                          "' is longer than " + std::to_string(m_limits.maxValueLength) + " characters");
        // Counted in UTF-16 units, so a character beyond U+FFFF adds two here but one in the
        // length checks above.
        m_itemCharacters += length + a.value.size();
    }
    if (m_itemCharacters > m_limits.maxItemCharacters)
        return refuse("an annotation or capture of more than " + std::to_string(m_limits.maxItemCharacters) +
                      " characters in its names and values");
    Name fault = known(name);
    const char* what = "element";
    std::u16string_view beyond = name;
    // Stops at the first name refused, leaving `what` and `beyond` on it for the messages below.
    for (XMLSize_t i = 0; i < count && fault == Name::Known; ++i) {
        beyond = m_attributes[i].name;
        what = "attribute";
        fault = known(beyond);
    }
    if (fault == Name::TooMany)
        return refuse(std::string(what) + " '" + shown(beyond) + "' is beyond " +
                      std::to_string(m_limits.maxDistinctNames) +
                      " distinct element and attribute names: files of this format have a few hundred");
    if (fault == Name::TooLong)
        return refuse(std::string(what) + " '" + shown(beyond) + "' makes the distinct element and attribute names " +
                      "longer than " + std::to_string(m_limits.maxNameCharacters) + " characters in all");
    m_depth = depth;
    return true;
}

} // namespace reading
} // namespace pmi
} // namespace zorv
