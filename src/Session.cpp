// SPDX-License-Identifier: Apache-2.0
// The writer session: the XML platform's start and end, the document, and
// the writer's construction, copies and destruction.
//
// The registry below is a hand-made shared ownership of each document, a
// std::shared_ptr by other means: the writer's class layout is frozen (two
// pointers, the document and the implementation), so a writer cannot hold a
// shared_ptr, and its share is found through its address instead, with the
// holders counted under the registry's lock.

#include "ZORVMiXMLWriter.h"

#include <atomic>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <new>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include "Errors.h"
#include "PlatformShare.h"
#include "Pmi.h"
#include "format/Vocabulary.h"

XERCES_CPP_NAMESPACE_USE

namespace {

struct DocumentShare;

// The memory of one writer's document: every block comes from the platform's
// default memory manager and goes back to it. Its one task is to learn when
// the document itself is freed, which happens last in the document's
// release(): the block of the document object is the first that the
// document takes. So a writer learns that the caller released its document
// without anything attached to the document (user data on a document makes
// Xerces walk every node of it when it is released, which costs as much as
// building it).
class DocumentMemory final : public MemoryManager {
public:
    explicit DocumentMemory(DocumentShare& share) : m_share(share) {}

    MemoryManager* getExceptionMemoryManager() override
    {
        return XMLPlatformUtils::fgMemoryManager->getExceptionMemoryManager();
    }
    void* allocate(XMLSize_t size) override
    {
        void* block = nullptr;
        try {
            block = XMLPlatformUtils::fgMemoryManager->allocate(size);
        } catch (const OutOfMemoryException&) {
            // Also a std::bad_alloc, so that a caller's catch of
            // std::exception sees it; still the type Xerces' own code expects.
            throw zorv::detail::OutOfMemoryError(nullptr);
        }
        if (m_documentBlock == nullptr)
            m_documentBlock = block;
        return block;
    }
    void deallocate(void* block) override;

    // Whether `doc`'s own object is the block taken first, as the way of
    // learning of its release needs.
    bool holdsDocumentObject(DOMDocument* doc) const
    {
        const auto* object = static_cast<const char*>(dynamic_cast<const void*>(doc));
        const XMLSize_t header = sizeof(MemoryManager*); // NOLINT(bugprone-sizeof-expression) // Xerces' block header
        return object - XMLPlatformUtils::alignPointerForNewBlockAllocation(header) == m_documentBlock;
    }

private:
    DocumentShare& m_share;
    void* m_documentBlock = nullptr;
};

// What the writers of one document hold together. The document is released
// when its last holder goes (destroyed, or assigned another document), unless
// the caller released it first.
struct DocumentShare {
    DocumentShare() : memory(*this) {}

    // Null once the document is freed, by the caller or by us. Atomic since
    // the caller's release sets it without the lock.
    std::atomic<DOMDocument*> document{nullptr};
    long holders = 0;
    // Learns of the release for a document that took its memory otherwise
    // than expected (never seen): a handler of user data, the slower way.
    bool watchedByHandler = false;
    DocumentMemory memory;
};

void DocumentMemory::deallocate(void* block)
{
    if (block != nullptr && block == m_documentBlock)
        m_share.document.store(nullptr);
    XMLPlatformUtils::fgMemoryManager->deallocate(block);
}

// The slower way of learning of the caller's release: a handler of the
// document's user data, called from its release(). The writers never release
// a document with it still attached.
class ReleaseWatcher final : public DOMUserDataHandler {
public:
    void handle(DOMOperationType operation, const XMLCh* const, void* data, const DOMNode*, DOMNode*) override
    {
        if (operation == NODE_DELETED && data != nullptr)
            static_cast<DocumentShare*>(data)->document.store(nullptr);
    }
};

// The library's process-wide state, all of it behind one lock.
//
// The XML library's Initialize and Terminate are not thread-safe, and
// nothing may use the platform while another thread stops it: every
// Initialize and Terminate, and every call that needs the platform to stay up
// for its duration (getting the DOM implementation, creating and releasing a
// document), runs under `mutex`.
//
// Each writer's share is found through the writer's address rather than a
// field of the writer, so that the class keeps the layout it has always had.
//
// The last Terminate is put off while an exception is in flight: the XML
// library's exceptions free their message through the platform's memory
// manager, so a writer destroyed while one unwinds past it must not stop the
// platform before the caller's handler has run. The share is given back when
// the next writer starts, or at exit.
struct Registry {
    std::mutex mutex;
    std::unordered_map<const ZORVMiXMLWriter*, DocumentShare*> shares;
    long writers = 0;
    long otherShares = 0; // of readers and of callers' XmlPlatform
    long deferredTerminations = 0;
    bool atExitRegistered = false;
    ReleaseWatcher releaseWatcher;
};

// Never destroyed: writers destroyed during the exit sequence still use it.
// It lives in static storage rather than on the heap, so that a leak checker
// finds every heap block freed once the last writer has gone.
Registry& registry()
{
    alignas(Registry) static unsigned char storage[sizeof(Registry)];
    static Registry* r = new (storage) Registry();
    return *r;
}

constexpr XMLCh kCore[] = u"Core";
constexpr XMLCh kShareKey[] = u"zorv-writer-share";

// Gives back the platform shares that were put off while an exception was in
// flight. Called with the lock held and the platform kept up by a share of
// the caller's own.
void terminateDeferred(Registry& r)
{
    for (; r.deferredTerminations > 0; --r.deferredTerminations)
        XMLPlatformUtils::Terminate();
}

void terminateDeferredAtExit()
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (r.writers > 0 || r.otherShares > 0)
        return; // a share outlives main: its own end will end the platform
    terminateDeferred(r);
}

// Drops one holder of `share`; the last one releases the document and the
// record. Called with the lock held.
void dropHolder(DocumentShare* share)
{
    if (--share->holders > 0)
        return;
    if (DOMDocument* doc = share->document.load()) {
        if (share->watchedByHandler)
            doc->setUserData(kShareKey, nullptr, nullptr); // this release is ours, not the caller's
        doc->release();
    }
    delete share;
}

// Gives back one share of the platform, the caller's count already
// lowered. Called with the lock held.
void releaseShare(Registry& r)
{
    if (r.writers == 0 && r.otherShares == 0 && std::uncaught_exceptions() > 0) {
        ++r.deferredTerminations;
        if (!r.atExitRegistered)
            r.atExitRegistered = std::atexit(terminateDeferredAtExit) == 0;
        return;
    }
    XMLPlatformUtils::Terminate();
}

// Ends one writer's share of the platform. Called with the lock held.
void terminateOne(Registry& r)
{
    // Give the map's buckets back too, so nothing of ours stays allocated.
    if (--r.writers == 0)
        std::unordered_map<const ZORVMiXMLWriter*, DocumentShare*>().swap(r.shares);
    releaseShare(r);
}

// One share of the platform that is not a writer's: a caller's XmlPlatform
// or the typed API's own (PlatformShare). `operation` names the failure.
void takeOtherShare(const char* operation)
{
    zorv::detail::guarded(operation, [] {
        Registry& r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        XMLPlatformUtils::Initialize("en_US", nullptr, nullptr, nullptr);
        ++r.otherShares;
        terminateDeferred(r);
    });
}

void giveBackOtherShare()
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    --r.otherShares;
    releaseShare(r);
}

} // namespace

zorv::pmi::XmlPlatform::XmlPlatform() { takeOtherShare("zorv::pmi::XmlPlatform"); }

zorv::pmi::XmlPlatform::~XmlPlatform() { giveBackOtherShare(); }

ZORVMiXMLWriter::ZORVMiXMLWriter(double scaleFactor)
    : m_scaleFactor(scaleFactor), m_document(nullptr), m_implementation(nullptr)
{
    zorv::detail::guarded("ZORVMiXMLWriter::ZORVMiXMLWriter", [this] { InitPlatformUtils(); });
}

ZORVMiXMLWriter::ZORVMiXMLWriter(const ZORVMiXMLWriter& other)
    : m_scaleFactor(other.m_scaleFactor), m_document(other.m_document), m_implementation(other.m_implementation)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // A share of the platform of its own, so that each destructor's Terminate
    // is balanced by an Initialize.
    XMLPlatformUtils::Initialize("en_US", nullptr, nullptr, nullptr);
    DocumentShare* share = nullptr;
    try {
        share = r.shares.at(&other);
        r.shares.emplace(this, share);
    } catch (...) {
        XMLPlatformUtils::Terminate();
        throw;
    }
    ++share->holders;
    ++r.writers;
    terminateDeferred(r);
}

ZORVMiXMLWriter::~ZORVMiXMLWriter() { Finalize(); }

ZORVMiXMLWriter& ZORVMiXMLWriter::operator=(const ZORVMiXMLWriter& other)
{
    if (this != &other) {
        Registry& r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        DocumentShare*& mine = r.shares.at(this);
        DocumentShare* theirs = r.shares.at(&other);
        if (mine != theirs) {
            ++theirs->holders;
            dropHolder(mine);
            mine = theirs;
        }
    }
    m_scaleFactor = other.m_scaleFactor;
    m_document = other.m_document;
    m_implementation = other.m_implementation;
    return *this;
}

int ZORVMiXMLWriter::InitPlatformUtils()
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    XMLPlatformUtils::Initialize("en_US", nullptr, nullptr, nullptr);
    DocumentShare* share = nullptr;
    try {
        m_implementation = DOMImplementationRegistry::getDOMImplementation(kCore);
        if (m_implementation == nullptr)
            throw std::runtime_error("ZORVMiXMLWriter: the XML library has no \"Core\" DOM implementation");
        share = new DocumentShare();
        m_document = m_implementation->createDocument(nullptr, zorv::detail::vocab::name(zorv::pmi::Element::Document),
                                                      nullptr, &share->memory);
        share->document.store(m_document);
        share->holders = 1;
        r.shares.emplace(this, share);
        if (!share->memory.holdsDocumentObject(m_document)) {
            share->watchedByHandler = true;
            m_document->setUserData(kShareKey, share, &r.releaseWatcher);
        }
    } catch (...) {
        r.shares.erase(this);
        if (share != nullptr) {
            share->holders = 1;
            dropHolder(share); // releases the document if it was made
        }
        XMLPlatformUtils::Terminate();
        throw;
    }
    ++r.writers;
    terminateDeferred(r);
    return 0;
}

void ZORVMiXMLWriter::Finalize()
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const auto it = r.shares.find(this);
    if (it != r.shares.end()) {
        dropHolder(it->second);
        r.shares.erase(it);
    }
    terminateOne(r);
}

DOMElement* ZORVMiXMLWriter::GetRootElement() { return m_document->getDocumentElement(); }

// The typed API's own work is one more share, counted as a caller's
// XmlPlatform is.
zorv::detail::PlatformShare::PlatformShare() { takeOtherShare("zorv::pmi"); }

zorv::detail::PlatformShare::~PlatformShare() { giveBackOtherShare(); }
