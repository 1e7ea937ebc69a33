// SPDX-License-Identifier: Apache-2.0
#include "CheckInput.h"

#include "Checker.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

#include <xercesc/util/BinInputStream.hpp>

#include "NativePath.h"

XERCES_CPP_NAMESPACE_USE

namespace zorv {
namespace check {

namespace {

// The progress is told every 4 MiB read: a few hundred times for a file of
// a gigabyte, so that the line moves, and seldom enough to cost nothing per
// byte.
constexpr std::uint64_t kProgressStep = 4u << 20;

class FileStream : public BinInputStream {
public:
    FileStream(std::FILE* file, StreamState* state) : m_file(file), m_state(state), m_check(inputLimits()) {}

    XMLFilePos curPos() const override { return m_state->bytes; }

    XMLSize_t readBytes(XMLByte* const buffer, const XMLSize_t maxToRead) override
    {
        if (m_state->cutOff || m_state->bad != BadInput::None)
            return 0;
        errno = 0;
        const std::size_t got = std::fread(buffer, 1, maxToRead, m_file);
        if (got == 0 && std::ferror(m_file) != 0 && m_state->readErrno == 0)
            m_state->readErrno = errno != 0 ? errno : EIO;
        const std::size_t n = m_check.scan(buffer, got);
        if (m_state->bad == BadInput::None && m_check.fault() != BadInput::None) {
            m_state->bad = m_check.fault();
            m_state->badMessage = m_check.message();
            m_state->badLine = m_check.line();
            m_state->badColumn = m_check.column();
            m_state->cutLine = m_check.cutLine();
            m_state->cutColumn = m_check.cutColumn();
        }
        m_state->bytes += n;
        if (m_state->progress != nullptr && *m_state->progress && m_state->bytes >= m_nextProgress) {
            m_nextProgress = m_state->bytes + kProgressStep;
            (*m_state->progress)(m_state->bytes, m_state->total);
        }
        return n;
    }

    const XMLCh* getContentType() const override { return nullptr; }

private:
    std::FILE* m_file;
    StreamState* m_state;
    pmi::reading::ByteCheck m_check;
    std::uint64_t m_nextProgress = kProgressStep;
};

} // namespace

pmi::Limits inputLimits()
{
    pmi::Limits limits;
    limits.maxDepth = kMaxDepth;
    limits.maxValueLength = kMaxValueLength;
    limits.maxAttributes = kMaxAttributes;
    limits.maxItemElements = kMaxItemElements;
    limits.maxDistinctNames = kMaxDistinctNames;
    return limits;
}

BinInputStream* FileSource::makeStream() const { return new FileStream(m_file, m_state); }

namespace {

// What a path names, through the system's own calls: on Windows the wide
// ones, so that a name in any script is opened as it was given.
struct PathKind {
    bool directory = false;
    bool regular = false;
    std::uint64_t size = 0;
};

#if defined(_WIN32)
bool inspect(const std::string& path, PathKind& kind)
{
    const std::wstring name = widePath(path);
    struct _stat64 st;
    if (name.empty()) {
        errno = ENOENT;
        return false;
    }
    if (::_wstat64(name.c_str(), &st) != 0)
        return false;
    kind.directory = (st.st_mode & _S_IFMT) == _S_IFDIR;
    kind.regular = (st.st_mode & _S_IFMT) == _S_IFREG;
    kind.size = static_cast<std::uint64_t>(st.st_size);
    return true;
}

std::FILE* openForReading(const std::string& path) { return ::_wfopen(widePath(path).c_str(), L"rb"); }
#else
bool inspect(const std::string& path, PathKind& kind)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return false;
    kind.directory = S_ISDIR(st.st_mode);
    kind.regular = S_ISREG(st.st_mode);
    kind.size = static_cast<std::uint64_t>(st.st_size);
    return true;
}

std::FILE* openForReading(const std::string& path) { return std::fopen(path.c_str(), "rb"); }
#endif

} // namespace

File openFile(const std::string& path, std::string& why, std::uint64_t* size)
{
    if (path == "-")
        return File(stdin);
    PathKind kind;
    if (!inspect(path, kind)) {
        why = std::strerror(errno);
        return nullptr;
    }
    if (kind.directory) {
        why = "is a directory";
        return nullptr;
    }
    File f(openForReading(path));
    if (!f)
        why = std::strerror(errno);
    else if (size != nullptr && kind.regular)
        *size = kind.size;
    return f;
}

} // namespace check
} // namespace zorv
