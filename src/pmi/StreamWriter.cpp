// SPDX-License-Identifier: Apache-2.0
// zorv::pmi::Writer (Pmi.h): a save whose bytes arrive over time.
//
// The save's ways take their content in one call (Serialize.h, a content
// writer) and do everything else around it: the plan, the temporary, then
// after it the sync and the replacement. So the save runs whole on a thread
// of the writer's own, and its content writer takes the items' bytes from
// the caller's thread a buffer at a time: add() formats an item into the
// item writer's buffer (pmi/Direct.h), each full buffer is handed over, and
// commit() hands over the last one and lets the save go on. A writer
// destroyed before commit() makes the content writer throw: the save fails
// before the target is touched, as a save whose document cannot be written
// does, and its temporary goes.

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "DocumentDepth.h"
#include "Errors.h"
#include "PlatformShare.h"
#include "Pmi.h"
#include "pmi/Direct.h"
#include "save/SaveError.h"
#include "save/Serialize.h"

XERCES_CPP_NAMESPACE_USE

namespace zorv {
namespace pmi {

namespace {

// Thrown into the save by a writer destroyed before commit(); never leaves
// the save's thread.
struct Abandoned {};

// What the two threads share, under its mutex.
class Channel {
public:
    // The caller's side: hands `bytes` over, waiting while the save's side
    // is still writing the last ones. Throws what ended the save.
    void put(const XMLByte* bytes, std::size_t count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_full || m_finished; });
        if (m_finished)
            rethrowFailure();
        m_pending.assign(bytes, bytes + count);
        m_full = true;
        m_changed.notify_all();
    }

    // Waits until the save asks for its content, or has failed before it.
    void awaitStart()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_started || m_finished; });
        if (m_finished)
            rethrowFailure();
    }

    // Ends the content (commit) or abandons it; waits for the save to end.
    void finish(bool commit)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_end = commit ? End::Commit : End::Abandon;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_finished; });
    }

    void rethrowIfFailed()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_finished)
            rethrowFailure();
    }

    // ---- The save's side ------------------------------------------------------------

    // Writes what the caller hands over into `sink` until the content ends.
    void drainInto(zorv::save::TemporarySink& sink, const std::string& path)
    {
        std::vector<XMLByte> chunk;
        std::unique_lock<std::mutex> lock(m_mutex);
        // A save that wants its content twice (Windows' rename refused
        // after the temporary was written, which then writes in place from
        // a second one) would get nothing the second time: it fails
        // instead, before the target is touched.
        if (m_started)
            throw std::logic_error("zorv::pmi::Writer: the save asked for the document a second time, which a "
                                   "streaming writer cannot give again; the file is left as it was");
        m_started = true;
        m_changed.notify_all();
        for (;;) {
            m_changed.wait(lock, [this] { return m_full || m_end != End::Open; });
            if (m_end == End::Abandon)
                throw Abandoned();
            if (!m_full)
                return; // committed, everything written
            chunk.swap(m_pending);
            m_full = false;
            m_changed.notify_all();
            lock.unlock();
            if (const std::error_code failed = sink.write(chunk.data(), chunk.size()))
                zorv::save::throwSaveError(XMLExcepts::File_CouldNotWriteToFile, "cannot write", path, failed);
            lock.lock();
        }
    }

    void finished(std::exception_ptr failure)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_failure = std::move(failure);
        m_finished = true;
        m_changed.notify_all();
    }

    std::exception_ptr failure()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_failure;
    }

private:
    enum class End { Open, Commit, Abandon };

    [[noreturn]] void rethrowFailure()
    {
        if (m_failure)
            std::rethrow_exception(m_failure);
        throw std::logic_error("zorv::pmi::Writer: the save ended before its content did");
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<XMLByte> m_pending;
    bool m_full = false;
    bool m_started = false;
    bool m_finished = false;
    End m_end = End::Open;
    std::exception_ptr m_failure;
};

class ChannelContent final : public zorv::save::ContentWriter {
public:
    explicit ChannelContent(Channel& channel) : m_channel(channel) {}
    void write(zorv::save::TemporarySink& sink, const std::string& path) const override
    {
        m_channel.drainInto(sink, path);
    }

private:
    Channel& m_channel;
};

// The item writer's target: each buffer it hands on goes to the save.
class ChannelTarget final : public XMLFormatTarget {
public:
    explicit ChannelTarget(Channel& channel) : m_channel(channel) {}
    void writeChars(const XMLByte* const bytes, const XMLSize_t count, XMLFormatter* const) override
    {
        m_channel.put(bytes, count);
    }

private:
    Channel& m_channel;
};

constexpr const char* kOperation = "zorv::pmi::Writer";

} // namespace

class Writer::Impl {
public:
    Impl(const std::string& path, double scale, const std::vector<Attribute>& rootAttributes)
        : m_scale(scale), m_path(path), m_target(m_channel), m_items(m_target, scale)
    {
        direct::checkRoot(rootAttributes);
        m_content = std::make_unique<ChannelContent>(m_channel);
        m_thread = std::thread([this, path] {
            std::exception_ptr failure;
            try {
                zorv::save::saveContent(*m_content, path, kOperation);
            } catch (const Abandoned&) {
            } catch (...) {
                failure = std::current_exception();
            }
            m_channel.finished(failure);
        });
        try {
            m_channel.awaitStart();
            m_items.begin(rootAttributes);
        } catch (...) {
            abandon();
            throw;
        }
    }

    ~Impl() { abandon(); }

    void add(const Item& item)
    {
        usable();
        const std::size_t depth = 1 + direct::check(item, m_scale);
        if (depth > zorv::detail::kMaxSaveDepth)
            zorv::detail::refuseDepth(depth);
        failOnError([&] { m_items.item(item, depth); });
    }

    void commit()
    {
        usable();
        failOnError([&] { m_items.end(); });
        m_committed = true;
        m_channel.finish(true);
        m_thread.join();
        if (const std::exception_ptr failure = m_channel.failure())
            std::rethrow_exception(failure);
    }

private:
    void usable()
    {
        if (m_committed)
            throw std::logic_error("zorv::pmi::Writer: the file has been committed");
        if (m_failure)
            std::rethrow_exception(m_failure);
    }

    // Runs `f`; what it throws ends the writer.
    template <class F>
    void failOnError(F&& f)
    {
        try {
            try {
                f();
            } catch (...) {
                zorv::detail::rethrowSaveInFamily(kOperation, m_path);
            }
        } catch (...) {
            m_failure = std::current_exception();
            abandon();
            throw;
        }
    }

    void abandon()
    {
        if (!m_thread.joinable())
            return;
        m_channel.finish(false);
        m_thread.join();
    }

    const zorv::detail::PlatformShare m_platform;
    double m_scale;
    std::string m_path;
    Channel m_channel;
    ChannelTarget m_target;
    direct::ItemWriter m_items;
    std::unique_ptr<ChannelContent> m_content;
    std::thread m_thread;
    bool m_committed = false;
    std::exception_ptr m_failure;
};

Writer::Writer(const std::string& utf8Path, double scaleFactor, const std::vector<Attribute>& rootAttributes)
    : m_impl(std::make_unique<Impl>(utf8Path, scaleFactor, rootAttributes))
{
}

Writer::~Writer() = default;

void Writer::add(const Item& item) { m_impl->add(item); }

void Writer::commit() { m_impl->commit(); }

} // namespace pmi
} // namespace zorv
