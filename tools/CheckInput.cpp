// SPDX-License-Identifier: Apache-2.0
#include "CheckInput.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

#include <xercesc/util/BinInputStream.hpp>

namespace zorv {
namespace check {

namespace {

namespace xc = XERCES_CPP_NAMESPACE;

constexpr std::uint64_t kProgressStep = 4u << 20;

class FileStream : public xc::BinInputStream {
public:
    FileStream(std::FILE* file, StreamState* state) : m_file(file), m_state(state) {}

    XMLFilePos curPos() const override { return m_state->bytes; }

    XMLSize_t readBytes(XMLByte* const buffer, const XMLSize_t maxToRead) override
    {
        if (m_state->overlong || m_state->cutOff)
            return 0;
        errno = 0;
        std::size_t n = std::fread(buffer, 1, maxToRead, m_file);
        if (n == 0 && std::ferror(m_file) != 0 && m_state->readErrno == 0)
            m_state->readErrno = errno != 0 ? errno : EIO;
        // Every name, attribute value and text lies between two '<': a run
        // longer than any allowed value ends the input here, before Xerces
        // gathers it into memory.
        for (std::size_t i = 0; i < n; ++i) {
            if (buffer[i] == '<') {
                m_run = 0;
            } else if (++m_run > kMaxRunBytes) {
                m_state->overlong = true;
                n = i;
                break;
            }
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
    std::uint64_t m_run = 0;
    std::uint64_t m_nextProgress = kProgressStep;
};

} // namespace

xc::BinInputStream* FileSource::makeStream() const { return new FileStream(m_file, m_state); }

File openFile(const std::string& path, std::string& why, std::uint64_t* size)
{
    if (path == "-")
        return File(stdin);
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        why = std::strerror(errno);
        return nullptr;
    }
    if (S_ISDIR(st.st_mode)) {
        why = "is a directory";
        return nullptr;
    }
    File f(std::fopen(path.c_str(), "rb"));
    if (!f)
        why = std::strerror(errno);
    else if (size != nullptr && S_ISREG(st.st_mode))
        *size = static_cast<std::uint64_t>(st.st_size);
    return f;
}

} // namespace check
} // namespace zorv
