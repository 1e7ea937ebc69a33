// SPDX-License-Identifier: Apache-2.0
#include "TestSupport.h"

#include <gtest/gtest.h>

#include "SchemaCheck.h"

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <filesystem>
#include <system_error>

#include <sys/stat.h>
#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <ftw.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <xercesc/dom/DOM.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/HandlerBase.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLString.hpp>

XERCES_CPP_NAMESPACE_USE

namespace zorv::test {

// The reference points into `children` of this node: it dangles once that vector changes or the
// node is gone, so don't call this on a temporary and keep the result.
const Node& Node::child(const std::string& childName) const
{
    for (const Node& c : children)
        if (c.name == childName)
            return c;
    throw std::runtime_error("element <" + name + "> has no child <" + childName + ">");
}

namespace {

// Text is shown like an attribute called text, and nothing is escaped: the output is for reading
// in a failure message, not for parsing.
void print(const Node& n, std::ostream& os, int depth)
{
    os << std::string(static_cast<size_t>(depth) * 2, ' ') << '<' << n.name;
    for (const auto& a : n.attributes)
        os << ' ' << a.first << "=\"" << a.second << '"';
    if (!n.text.empty())
        os << " text=\"" << n.text << '"';
    if (n.children.empty()) {
        os << "/>\n";
        return;
    }
    os << ">\n";
    for (const Node& c : n.children)
        print(c, os, depth + 1);
    os << std::string(static_cast<size_t>(depth) * 2, ' ') << "</" << n.name << ">\n";
}


// Copies the DOM subtree into plain strings, so the result outlives the parser that owns `e`.
// Comments and CDATA sections have node types of their own and are passed over.
Node toNode(const DOMElement* e)
{
    Node n(utf8(e->getTagName()));
    DOMNamedNodeMap* attrs = e->getAttributes();
    for (XMLSize_t i = 0; i < attrs->getLength(); ++i) {
        const DOMNode* a = attrs->item(i);
        n.attributes[utf8(a->getNodeName())] = utf8(a->getNodeValue());
    }
    for (const DOMNode* c = e->getFirstChild(); c != nullptr; c = c->getNextSibling()) {
        if (c->getNodeType() == DOMNode::ELEMENT_NODE) {
            n.children.push_back(toNode(static_cast<const DOMElement*>(c)));
        } else if (c->getNodeType() == DOMNode::TEXT_NODE) {
            const std::string t = utf8(c->getNodeValue());
            // The indentation between elements arrives as blank text nodes and is dropped. A node
            // with any other character is kept whole, its blanks included, and several such nodes
            // are joined.
            if (t.find_first_not_of(" \t\r\n") != std::string::npos)
                n.text += t;
        }
    }
    return n;
}

#if !defined(_WIN32)
// Called by nftw for each entry; a non-zero result ends the walk, so the first entry that can't be
// removed leaves the rest in place.
int removeEntry(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }
#endif

// In /tmp on POSIX, in %TEMP% on Windows.
struct TempDir {
    std::string path = zorv::support::makeTemporaryDirectory("zorvtest");
    // On POSIX, FTW_DEPTH hands over a directory after its contents, which remove needs because it
    // deletes empty directories only. FTW_PHYS keeps the walk from following links, so what a
    // test's link points to outside the directory stays.
    ~TempDir()
    {
        // Being set is enough to keep the files; the variable's value is not read.
        if (std::getenv("ZORV_KEEP_TEST_FILES") != nullptr)
            return;
#if defined(_WIN32)
        std::error_code ec;
        // The overload with an error code reports a failure there instead of throwing, which from
        // a destructor would end the process.
        std::filesystem::remove_all(std::filesystem::u8path(path), ec);
#else
        ::nftw(path.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
#endif
    }
};

} // namespace

// GoogleTest finds this by its name when it prints a Node; the line break first puts the tree
// below the message's own text.
void PrintTo(const Node& n, std::ostream* os)
{
    *os << '\n';
    print(n, *os, 0);
}

std::ostream& operator<<(std::ostream& os, const Node& n)
{
    print(n, os, 0);
    return os;
}

const std::string& tempDir()
{
    // Made at the first call and destroyed at normal exit. If making it throws, the next call
    // tries again.
    static TempDir dir;
    return dir.path;
}

std::string tempPath(const std::string& fileName) { return tempDir() + "/" + fileName; }

ZORVString Z(const std::string& utf8) { return ZORVString(utf8.c_str(), "UTF-8"); }

std::string readFile(const std::string& path)
{
    std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    std::ostringstream ss;
    // An empty file sets failbit on `ss`, as no character was inserted, but str() still gives the
    // right, empty text.
    ss << in.rdbuf();
    return ss.str();
}

void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(std::filesystem::u8path(path), std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

// Looks at the entry itself and does not follow a link, so a dangling link counts as existing.
bool fileExists(const std::string& path)
{
#if defined(_WIN32)
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(std::filesystem::u8path(path), ec));
#else
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
#endif
}

// Failures are gathered in `error` and thrown only after Terminate, so that these paths too match
// the Initialize above.
Node parseFile(const std::string& path)
{
    XMLPlatformUtils::Initialize();
    Node result;
    std::string error;
    {
        // The inner block destroys the parser, and with it the document, before Terminate: Xerces
        // objects must not outlive the library's shutdown. The tree and the messages are copied
        // into standard types by then.
        XercesDOMParser parser;
        parser.setValidationScheme(XercesDOMParser::Val_Never);
        parser.setDoNamespaces(false);
        HandlerBase handler;
        // HandlerBase throws the SAXParseException for a fatal error, which the catch below relies
        // on; its handlers for warnings and plain errors do nothing.
        parser.setErrorHandler(&handler);
        try {
#if defined(_WIN32)
            // UTF-8 to UTF-16: a char* path would go through the ANSI code page.
            parser.parse(zorv::support::utf16FromUtf8(path).c_str());
#else
            parser.parse(path.c_str());
#endif
            DOMDocument* doc = parser.getDocument();
            if (doc == nullptr || doc->getDocumentElement() == nullptr)
                error = "no document element in " + path;
            else
                result = toNode(doc->getDocumentElement());
        } catch (const SAXParseException& e) {
            error = "not well-formed: " + path + ": line " + std::to_string(e.getLineNumber()) + ": " +
                    utf8(e.getMessage());
        } catch (const XMLException& e) {
            error = "cannot parse " + path + ": " + utf8(e.getMessage());
        }
    }
    XMLPlatformUtils::Terminate();
    if (!error.empty())
        throw std::runtime_error(error);
    return result;
}

Node saveAndParse(ZORVMiXMLWriter& writer, const std::string& fileName)
{
    const std::string path = tempPath(fileName);
    writer.Save(wide(path));
    return parseFile(path);
}

std::string useDecimalCommaLocale()
{
#if defined(_WIN32)
    // The C runtime's own German locale, by its Windows name.
    const char* name = nullptr;
    for (const char* candidate : {"de-DE", "German_Germany.1252", "German"}) {
        if (std::setlocale(LC_ALL, candidate) != nullptr) {
            name = candidate;
            break;
        }
    }
    if (name == nullptr)
        return "setlocale(de-DE) failed";
#else
    // Runs once per process and keeps its result, so a failed build is reported again by later
    // calls without a new attempt. A non-zero status of the command counts as failure only if the
    // locale isn't there either. LOCPATH has to be set before setlocale looks for the name.
    static const std::string built = [] {
        const std::string dir = tempPath("locales");
        const std::string cmd = "mkdir -p " + dir + " && localedef -i de_DE -f UTF-8 " + dir +
                                "/de_DE.UTF-8 >/dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0 && !fileExists(dir + "/de_DE.UTF-8"))
            return std::string("localedef could not build de_DE.UTF-8 (is Debian's 'locales' package installed?)");
        ::setenv("LOCPATH", dir.c_str(), 1);
        return std::string();
    }();
    if (!built.empty())
        return built;
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr)
        return "setlocale(de_DE.UTF-8) failed";
#endif
    char buf[32];
    // Checks the effect and not just the name: printf must now give a comma for 1.5.
    std::snprintf(buf, sizeof buf, "%f", 1.5);
    if (std::string(buf) != "1,500000")
        return std::string("the locale does not use a decimal comma: ") + buf;
    return std::string();
}

Node saveValidateAndParse(ZORVMiXMLWriter& writer, const std::string& fileName)
{
    const std::string path = tempPath(fileName);
    writer.Save(wide(path));
    // A schema error is recorded as a non-fatal failure, so the file is still parsed and the
    // caller's comparison reported as well.
    const std::string errors = schemaErrors(path);
    if (!errors.empty())
        ADD_FAILURE() << path << " does not validate against the schema:\n" << errors;
    return parseFile(path);
}

std::string coordText(double v)
{
    // Room for the largest double: 309 digits, a sign, the separator and 8 decimals make 319
    // characters. Shorter numbers are padded to 15, so 1.0 gets five leading blanks. The separator
    // follows the current locale.
    char buf[512];
    std::snprintf(buf, sizeof buf, "%15.8f", v);
    return buf;
}

#if defined(_WIN32)
namespace {

// One argument as CommandLineToArgvW and the C runtime split it again.
void appendArgument(std::wstring& line, const std::wstring& arg)
{
    if (!line.empty())
        line += L' ';
    // An empty argument needs the quotes too, or it would vanish from the line.
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are special only before a quote: n of them become 2n+1 there, the last one
        // escaping the quote, and stay n before anything else. One backslash and a quote thus give
        // three backslashes and a quote.
        line.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    // The closing quote follows, so trailing backslashes are doubled; a single one would escape
    // that quote and run into the next argument.
    line.append(2 * backslashes, L'\\');
    line += L'"';
}

HANDLE openStandard(const std::string& path, bool write)
{
    // The TRUE makes the handle inheritable, without which the child could not use it as a
    // standard stream.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const std::wstring name = path.empty() ? std::wstring(L"NUL") : wide(path);
    return ::CreateFileW(name.c_str(), write ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         &inherit, write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

} // namespace

int runProgram(const std::string& program, const std::vector<std::string>& args, const std::string& in,
               const std::string& out, const std::string& err)
{
    std::wstring line;
    appendArgument(line, wide(program));
    for (const std::string& a : args)
        appendArgument(line, wide(a));
    HANDLE handles[3] = {openStandard(in, false), openStandard(out, true), openStandard(err, true)};
    STARTUPINFOW start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = handles[0];
    start.hStdOutput = handles[1];
    start.hStdError = handles[2];
    PROCESS_INFORMATION process{};
    const std::wstring exe = wide(program);
    int status = -1;
    // `line` is passed as a writable buffer because CreateProcessW may change it. The TRUE lets
    // the child inherit the three handles. If the start fails, `status` stays -1.
    if (::CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start, &process)) {
        ::WaitForSingleObject(process.hProcess, INFINITE);
        DWORD code = 0;
        if (::GetExitCodeProcess(process.hProcess, &code))
            status = static_cast<int>(code);
        ::CloseHandle(process.hThread);
        ::CloseHandle(process.hProcess);
    }
    // This process's own copies, closed after the child has ended; a failed open left nothing to
    // close.
    for (HANDLE h : handles)
        if (h != INVALID_HANDLE_VALUE)
            ::CloseHandle(h);
    return status;
}
#else
namespace {

// Within single quotes the shell takes everything literally except the quote itself, so each one
// closes the text, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string shellQuoted(const std::string& s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

} // namespace

int runProgram(const std::string& program, const std::vector<std::string>& args, const std::string& in,
               const std::string& out, const std::string& err)
{
    std::string cmd = shellQuoted(program);
    for (const std::string& a : args)
        cmd += " " + shellQuoted(a);
    cmd += " <" + (in.empty() ? std::string("/dev/null") : shellQuoted(in));
    cmd += " >" + (out.empty() ? std::string("/dev/null") : shellQuoted(out));
    cmd += " 2>" + (err.empty() ? std::string("/dev/null") : shellQuoted(err));
    // std::system hands the line to a shell, hence the quoting of each word and file name above. A
    // program the shell can't find shows up as status 127, not as -1.
    const int raw = std::system(cmd.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}
#endif

} // namespace zorv::test
