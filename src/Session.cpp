// The writer session: the XML platform's start and end, the document, and
// the writer's construction, copies and destruction.

#include "ZORVMiXMLWriter.h"

#include <cstdlib>
#include <exception>
#include <mutex>
#include <new>
#include <stdexcept>
#include <vector>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/util/PlatformUtils.hpp>

XERCES_CPP_NAMESPACE_USE

namespace {

// The record of the documents that writers created, and of the writers alive.
// Documents stay allocated while any writer lives (elements handed out must
// stay valid); when the last writer goes they are released, before the
// platform's last Terminate, so a host writing one file after another does not
// keep every DOM it ever built.
//
// The last Terminate is put off while an exception is in flight: the XML
// library's exceptions free their message through the platform's memory
// manager, so a writer destroyed while one unwinds past it must not stop the
// platform before the caller's handler has run. The share is given back when
// the next writer starts, or at exit.
struct Registry {
    std::mutex mutex;
    std::vector<DOMDocument*> documents;
    long writers = 0;
    long deferredTerminations = 0;
    bool atExitRegistered = false;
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

void terminateDeferredAtExit()
{
    Registry& r = registry();
    long pending = 0;
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        if (r.writers > 0)
            return;  // a writer outlives main: its own destructor will end the platform
        pending = r.deferredTerminations;
        r.deferredTerminations = 0;
    }
    for (; pending > 0; --pending)
        XMLPlatformUtils::Terminate();
}

// Called after this writer's own Initialize, which keeps the platform up
// while shares put off earlier are given back.
void registerWriter(DOMDocument* newDocument)
{
    Registry& r = registry();
    long pending = 0;
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        if (newDocument != nullptr)
            r.documents.push_back(newDocument);
        ++r.writers;
        pending = r.deferredTerminations;
        r.deferredTerminations = 0;
    }
    for (; pending > 0; --pending)
        XMLPlatformUtils::Terminate();
}

// Ends one writer's share; the last one also releases every document.
void unregisterWriterAndTerminate()
{
    Registry& r = registry();
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        if (--r.writers == 0) {
            for (DOMDocument* d : r.documents)
                d->release();
            r.documents.clear();
            r.documents.shrink_to_fit();
            if (std::uncaught_exceptions() > 0) {
                ++r.deferredTerminations;
                if (!r.atExitRegistered)
                    r.atExitRegistered = std::atexit(terminateDeferredAtExit) == 0;
                return;
            }
        }
    }
    XMLPlatformUtils::Terminate();
}

constexpr XMLCh kCore[] = u"Core";
constexpr XMLCh kDocument[] = u"Document";

} // namespace

ZORVMiXMLWriter::ZORVMiXMLWriter(double scaleFactor)
    : m_scaleFactor(scaleFactor), m_document(nullptr), m_implementation(nullptr)
{
    InitPlatformUtils();
}

ZORVMiXMLWriter::ZORVMiXMLWriter(const ZORVMiXMLWriter& other)
    : m_scaleFactor(other.m_scaleFactor), m_document(other.m_document), m_implementation(other.m_implementation)
{
    // A share of the platform of its own, so that each destructor's Terminate
    // is balanced by an Initialize.
    XMLPlatformUtils::Initialize("en_US", nullptr, nullptr, nullptr);
    registerWriter(nullptr);
}

ZORVMiXMLWriter::~ZORVMiXMLWriter() { Finalize(); }

ZORVMiXMLWriter& ZORVMiXMLWriter::operator=(const ZORVMiXMLWriter& other)
{
    m_scaleFactor = other.m_scaleFactor;
    m_document = other.m_document;
    m_implementation = other.m_implementation;
    return *this;
}

int ZORVMiXMLWriter::InitPlatformUtils()
{
    XMLPlatformUtils::Initialize("en_US", nullptr, nullptr, nullptr);
    try {
        m_implementation = DOMImplementationRegistry::getDOMImplementation(kCore);
        if (m_implementation == nullptr)
            throw std::runtime_error("ZORVMiXMLWriter: the XML library has no \"Core\" DOM implementation");
        m_document = m_implementation->createDocument(nullptr, kDocument, nullptr, XMLPlatformUtils::fgMemoryManager);
        registerWriter(m_document);
    } catch (...) {
        if (m_document != nullptr)
            m_document->release();
        XMLPlatformUtils::Terminate();
        throw;
    }
    return 0;
}

void ZORVMiXMLWriter::Finalize() { unregisterWriterAndTerminate(); }

DOMElement* ZORVMiXMLWriter::GetRootElement() { return m_document->getDocumentElement(); }
