// SPDX-License-Identifier: Apache-2.0
// The workload's documents and files: a document made as the writer makes
// its own, the bare serializer, and the byte comparison of two files.

#include "Workload.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

#include <xercesc/framework/LocalFileFormatTarget.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLUni.hpp>

#include "BarePrettyXml.h"

XERCES_CPP_NAMESPACE_USE

namespace zorv::bench {

// XMLPlatformUtils::Initialize must have run before this, since it sets up fgMemoryManager. The
// new document has no namespace and no doctype, holds one empty root element, and belongs to the
// caller, who ends it with release().
DOMDocument* newDocument()
{
    static constexpr XMLCh core[] = u"Core";
    static constexpr XMLCh document[] = u"Document";
    DOMImplementation* impl = DOMImplementationRegistry::getDOMImplementation(core);
    return impl->createDocument(nullptr, document, nullptr, XMLPlatformUtils::fgMemoryManager);
}

void bareSerialize(DOMDocument* doc, const std::string& path, bool fsyncAfter)
{
    {
        // The inner block ends the target's life before the file is opened again below, so its
        // buffer has reached the file and its handle is closed by the time fsync runs.
        LocalFileFormatTarget target(path.c_str(), XMLPlatformUtils::fgMemoryManager);
        const bool ok = zorv::support::writeBarePrettyXml(doc, target);
        target.flush();
        if (!ok)
            throw std::runtime_error("bare serializer failed on " + path);
    }
    if (fsyncAfter) {
        // The target hands out no descriptor, so the file is opened a second time for the sync.
        // fsync works on the file rather than on one descriptor, so it covers the bytes written
        // through the earlier one.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0 || ::fsync(fd) != 0)
            throw std::runtime_error("fsync failed on " + path);
        ::close(fd);
    }
}

void requireSameBytes(const std::string& a, const std::string& b, const char* what)
{
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    // When a opened, b must be the one that failed; when neither opened, the message names a.
    if (!fa || !fb)
        throw std::runtime_error(std::string(what) + ": cannot read " + (fa ? b : a));
    std::vector<char> ba(1 << 20), bb(1 << 20);
    std::uint64_t offset = 0;
    for (;;) {
        fa.read(ba.data(), static_cast<std::streamsize>(ba.size()));
        fb.read(bb.data(), static_cast<std::streamsize>(bb.size()));
        // A read that meets the end of the file sets the fail bit but still reports its bytes
        // through gcount, so the last, partly filled chunk is compared too.
        const auto na = static_cast<std::size_t>(fa.gcount()), nb = static_cast<std::size_t>(fb.gcount());
        const std::size_t common = std::min(na, nb);
        for (std::size_t i = 0; i < common; ++i) {
            if (ba[i] != bb[i]) {
                // The excerpt stays inside the current chunk: in a full chunk, i = 10 shows bytes
                // 0 up to 70 and i = 100 shows 40 up to 160.
                const std::size_t from = i >= 60 ? i - 60 : 0;
                const std::size_t to = std::min(common, i + 60);
                throw std::runtime_error(std::string(what) + ": " + a + " and " + b + " differ at byte " +
                                         std::to_string(offset + i) + "\n  " +
                                         std::string(ba.data() + from, to - from) + "\n  " +
                                         std::string(bb.data() + from, to - from));
            }
        }
        // A read fills its buffer until the file ends, so unequal counts mean the shorter file is
        // over. Files of 5 and 8 bytes with a common start report byte 5.
        if (na != nb)
            throw std::runtime_error(std::string(what) + ": " + a + " and " + b + " differ in length after byte " +
                                     std::to_string(offset + common));
        if (na == 0)
            return;
        offset += na;
    }
}

namespace {

std::string slurp(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    if (!f)
        throw std::runtime_error("cannot read " + path);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// compare clips at the end of s, so a prefix that would run past it simply does not match. `at`
// must not exceed s.size(), or compare throws.
bool startsWith(const std::string& s, std::size_t at, const char* prefix)
{
    return s.compare(at, std::char_traits<char>::length(prefix), prefix) == 0;
}

} // namespace

// Rewrites Xerces' bytes as pugixml writes them, counting each kind of
// rewrite, and compares the result with pugixml's file.
PugixmlDifference requirePugixmlBytes(const std::string& xercesPath, const std::string& pugixmlPath)
{
    const std::string x = slurp(xercesPath);
    const std::string p = slurp(pugixmlPath);
    PugixmlDifference d;
    std::string expected;
    expected.reserve(p.size());
    bool inValue = false;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const char c = x[i];
        if (c == '"') {
            // Toggling at a quote works as long as quotes inside values are escaped, so that a
            // bare one opens or closes a value.
            inValue = !inValue;
        } else if (inValue) {
            if (c == '>') {
                expected += "&gt;";
                ++d.greaterThans;
                continue;
            }
            static const char* const controls[][2] = {{"&#x9;", "&#09;"}, {"&#xA;", "&#10;"}, {"&#xD;", "&#13;"}};
            bool rewritten = false;
            for (const auto& r : controls) {
                if (startsWith(x, i, r[0])) {
                    expected += r[1];
                    // Steps over four of the reference's five characters; the loop's own ++i takes
                    // the fifth.
                    i += std::char_traits<char>::length(r[0]) - 1;
                    ++d.controls;
                    rewritten = true;
                    break;
                }
            }
            if (rewritten)
                continue;
        } else if (c == '/' && i + 1 < x.size() && x[i + 1] == '>') {
            expected += " />";
            ++i;
            ++d.emptyTags;
            continue;
        } else if (c == '\n' && i + 1 < x.size() && x[i + 1] == '\n') {
            // Drops the first of two line feeds and lets the next turn copy the second, so a pair
            // becomes one line feed and counts once.
            ++d.blankLines;
            continue;
        } else if (c == ' ' && startsWith(x, i, " ?>")) {
            expected += "?>";
            i += 2;
            ++d.declarations;
            continue;
        }
        expected += c;
    }
    if (expected != p) {
        std::size_t at = 0;
        while (at < expected.size() && at < p.size() && expected[at] == p[at])
            ++at;
        // `at` stops at the first difference or at the end of the shorter text, so `from` lies
        // within both strings and neither substr can throw.
        const std::size_t from = at >= 60 ? at - 60 : 0;
        std::ostringstream text;
        text << "pugixml's file " << pugixmlPath << " differs from Xerces' " << xercesPath
             << " in more than the known ways, at byte " << at << " of the rewritten text\n  "
             << expected.substr(from, 120) << "\n  " << p.substr(from, 120);
        throw std::runtime_error(text.str());
    }
    return d;
}

} // namespace zorv::bench
