// SPDX-License-Identifier: Apache-2.0
// The library's exceptions kept past the last writer: each is caught in an
// exception_ptr, the writer that raised it deleted in the handler (so the
// XML platform stops), and only then is it read, copied, rethrown and destroyed. The
// leaks step runs this under valgrind, where any read of memory freed with
// the platform fails it. Exits 0 when every exception said what it should.
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>

#include <xercesc/dom/DOMException.hpp>
#include <xercesc/util/XMLException.hpp>

#include "Pmi.h"
#include "ZORVMiXMLWriter.h"

XERCES_CPP_NAMESPACE_USE

namespace {

int g_failures = 0;

std::string ascii(const XMLCh* text)
{
    std::string s;
    for (; text != nullptr && *text != 0; ++text)
        s += *text < 0x80 ? static_cast<char>(*text) : '?';
    return s;
}

// What the caller's handler would read of it: what(), and the Xerces type's
// own message, from a copy and from the original.
std::string readKept(const std::exception_ptr& kept)
{
    std::string seen;
    try {
        std::rethrow_exception(kept);
    } catch (const DOMException& e) {
        const DOMException copy(e); // NOLINT(performance-unnecessary-copy-initialization)
        seen = ascii(copy.getMessage()) + "|" + ascii(e.getMessage()) + "|";
        if (const auto* s = dynamic_cast<const std::exception*>(&e))
            seen += s->what();
    } catch (const XMLException& e) {
        seen = ascii(e.getMessage()) + "|";
        if (const auto* s = dynamic_cast<const std::exception*>(&e))
            seen += s->what();
    } catch (const std::exception& e) {
        seen = e.what();
    }
    return seen;
}

template <class F>
void check(const char* what, const std::string& expected, F&& f)
{
    std::exception_ptr kept;
    auto* w = new ZORVMiXMLWriter(1.0);
    try {
        f(*w);
    } catch (...) {
        kept = std::current_exception();
        delete w; // in the handler: nothing is unwinding any more
        w = nullptr;
    }
    delete w;
    // The writer is gone, and with it the platform.
    const std::exception_ptr copy = kept;
    const std::string seen = kept ? readKept(copy) : std::string();
    kept = nullptr;
    if (seen.find(expected) == std::string::npos) {
        std::fprintf(stderr, "exceptions_kept: %s: got '%s', expected '%s' in it\n", what, seen.c_str(),
                     expected.c_str());
        ++g_failures;
    }
}

} // namespace

int main(int argc, char** argv)
{
    const std::string dir = argc > 1 ? argv[1] : "/tmp";
    check("an invalid name", "is not an XML name",
          [](ZORVMiXMLWriter& w) { w.CreateChild(L"not a name", L"v", w.GetRootElement()); });
    check("a missing directory", "ZORVMiXMLWriter::Save",
          [&](ZORVMiXMLWriter& w) { w.Save(dir + "/no-such-directory/x.xml"); });
    check("a text XML cannot carry", "cannot write", [&](ZORVMiXMLWriter& w) {
        ZORVMiXMLWriter::AppendChild(w.GetRootElement(), w.WriteTextInfo(L"a\x0001z"));
        w.Save(dir + "/exceptions-kept.xml");
    });
    check("the typed save's invalid name", "is not an XML name", [&](ZORVMiXMLWriter&) {
        zorv::pmi::Document d;
        d.items.emplace_back(zorv::pmi::Node{"not a name", {}, {}});
        zorv::pmi::save(d, dir + "/exceptions-kept-typed.xml");
    });
    std::remove((dir + "/exceptions-kept.xml").c_str());
    return g_failures == 0 ? 0 : 1;
}
