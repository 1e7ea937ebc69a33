// SPDX-License-Identifier: Apache-2.0
// Prints the annotations and views of a PMI file, one line each, as it
// reads them: the file is streamed, never held whole.
//
//   zorv-print-annotations FILE
#include <cstdio>
#include <exception>
#include <string>
#include <type_traits>
#include <variant>

#include <ZORVXercesUtils/Pmi.h>

namespace pmi = zorv::pmi;

namespace {

std::size_t countDisplays(const std::vector<pmi::DisplayInformation>& d) { return d.size(); }

// Passed to pmi::stream in main, which hands it the items. It keeps no state between calls, so
// each line depends on its own item alone.
class Printer final : public pmi::Sink {
public:
    void item(pmi::Item&& item, std::uint64_t line, std::uint64_t) override
    {
        // The prefix has no newline; whichever print overload runs next must end the line. The
        // cast makes the argument match %llu on platforms where std::uint64_t is unsigned long.
        std::printf("%6llu  ", static_cast<unsigned long long>(line));
        // Overload resolution on the item's actual type picks the print function. An exact
        // non-template match wins over the template below, so a new kind gets its own format by
        // adding one overload.
        std::visit([](const auto& x) { print(x); }, item);
    }

private:
    static void print(const pmi::Dimension& d)
    {
        std::printf("dimension '%s' %s %s: %.6f (+%.6f / %.6f), %zu presentation elements\n", d.name.c_str(),
                    ZORVPMIEnumUtils::ToString(d.mainType), ZORVPMIEnumUtils::ToString(d.subType), d.value.value(),
                    d.upperLimit.value(), d.lowerLimit.value(), d.presentation.size());
    }
    static void print(const pmi::GeometricTolerance& t)
    {
        std::printf("tolerance %s %.6f%s, %zu composite parts\n", ZORVPMIEnumUtils::ToString(t.type),
                    t.magnitude.value(), t.allAround ? " all around" : "", t.composites.size());
    }
    static void print(const pmi::DatumTarget& t)
    {
        std::printf("datum target '%s' %s, %zu displays\n", t.name.c_str(), ZORVPMIEnumUtils::ToString(t.type),
                    countDisplays(t.displays));
    }
    static void print(const pmi::Roughness& r)
    {
        // The line is built in pieces: with no fields it reads "roughness, 0 fields:" and the
        // newline after the loop still ends it.
        std::printf("roughness, %zu fields:", r.fields.size());
        for (const pmi::RoughnessField& f : r.fields)
            std::printf(" [%d] '%s'", f.index, f.text.c_str());
        std::printf("\n");
    }
    static void print(const pmi::Text& t) { std::printf("text '%s'\n", t.text.c_str()); }
    static void print(const pmi::FlagNote& t) { std::printf("flag note '%s'\n", t.text.c_str()); }
    static void print(const pmi::Capture& c)
    {
        // Both flags are optional suffixes with their own leading space: a current, hidden capture
        // A with two views gives "capture 'A' current hidden, 2 cameras and clipping planes".
        std::printf("capture '%s'%s%s, %zu cameras and clipping planes\n", c.name.c_str(), c.current ? " current" : "",
                    c.hidden ? " hidden" : "", c.views.size());
    }
    static void print(const pmi::Node& n)
    {
        std::printf("other element <%s>, %zu attributes, %zu children\n", n.name.c_str(), n.attributes.size(),
                    n.children.size());
    }
    // A kind of item that this program was not written for: a later
    // version of the library may know more kinds than it does.
    template <class Other>
    static void print(const Other&)
    {
        std::printf("an item of another kind\n");
    }
};

} // namespace

int main(int argc, char** argv)
{
    // Exit status 2 means wrong usage, 1 a failure while reading, 0 success.
    if (argc != 2) {
        std::fprintf(stderr, "usage: zorv-print-annotations FILE\n");
        return 2;
    }
    try {
        Printer printer;
        // Lines printed before an exception stay in the output, so a failed run can leave a
        // partial listing.
        pmi::stream(argv[1], printer);
    } catch (const pmi::Error& e) {
        // Handlers are tried in order, so this one, which can report a position, must precede the
        // general one.
        std::fprintf(stderr, "%s (line %llu, column %llu)\n", e.what(), static_cast<unsigned long long>(e.line()),
                     static_cast<unsigned long long>(e.column()));
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    }
    return 0;
}
