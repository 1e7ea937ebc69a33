// SPDX-License-Identifier: Apache-2.0
// The format target that both serializers write into, on every platform:
// it buffers, hands the bytes to a sink of the platform's, and keeps the
// first error.
#pragma once

#include <cstddef>
#include <string>
#include <system_error>

#include <xercesc/framework/XMLFormatter.hpp>

namespace zorv::save {

// Where the bytes of a save go: the platform's temporary file.
class ByteSink {
public:
    // Writes all `count` bytes; the error of the failure, or none.
    virtual std::error_code write(const unsigned char* bytes, std::size_t count) = 0;

protected:
    ~ByteSink() = default;
};

// What a failed write does. For Xerces' serializer the first error is also
// thrown, so that it stops there; that serializer cannot be trusted to pass
// on an exception thrown from here, so what is kept is looked at once it
// returns. The library's own serializer is let run on (Keep): only once it
// has written or declined the whole document is it known whether the error
// counts at all.
enum class OnWriteError { Throw, Keep };

// A format target that checks every write. The first error is kept, and the
// writes after it are dropped.
class CheckedTarget final : public XERCES_CPP_NAMESPACE::XMLFormatTarget {
public:
    CheckedTarget(ByteSink& sink, const std::string& path, OnWriteError onError)
        : m_sink(sink), m_path(path), m_throws(onError == OnWriteError::Throw)
    {
    }

    void writeChars(const XMLByte* const bytes, const XMLSize_t count,
                    XERCES_CPP_NAMESPACE::XMLFormatter* const) override;
    void flush() override { drain(); }

    // Throws the first write error, if any.
    void check() const;

private:
    void drain()
    {
        if (m_used != 0 && !m_error)
            write(m_buffer, m_used);
        m_used = 0;
    }
    void write(const XMLByte* p, std::size_t n);

    ByteSink& m_sink;
    const std::string& m_path;
    bool m_throws;
    std::error_code m_error;
    std::size_t m_used = 0;
    XMLByte m_buffer[64 * 1024];
};

} // namespace zorv::save
