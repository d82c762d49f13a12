#include "app/document/MarkdownDocument.h"

#include <mutex>

MarkdownDocument::MarkdownDocument(QObject* parent) : QObject(parent) {}

MarkdownDocument::~MarkdownDocument() = default;

#define VT_LOCKED_PROPERTY(Type, getter, setter, member) \
    Type MarkdownDocument::getter() const {              \
        std::lock_guard<QRecursiveMutex> guard(m_lock);  \
        return member;                                   \
    }                                                    \
    void MarkdownDocument::setter(const Type& value) {   \
        std::lock_guard<QRecursiveMutex> guard(m_lock);  \
        member = value;                                  \
    }

VT_LOCKED_PROPERTY(QUrl, baseURL, setBaseURL, m_baseURL)
VT_LOCKED_PROPERTY(QUrl, fileURL, setFileURL, m_fileURL)
VT_LOCKED_PROPERTY(QString, origDoc, setOrigDoc, m_origDoc)
VT_LOCKED_PROPERTY(QString, originalFileLocation, setOriginalFileLocation, m_originalFileLocation)
VT_LOCKED_PROPERTY(QString, fakeBaseURL, setFakeBaseURL, m_fakeBaseURL)
VT_LOCKED_PROPERTY(QString, HTMLBaseURL, setHTMLBaseURL, m_HTMLBaseURL)
VT_LOCKED_PROPERTY(QStringList, includedFiles, setIncludedFiles, m_includedFiles)

#undef VT_LOCKED_PROPERTY

QString MarkdownDocument::baseURLPath() const {
    const QUrl url = baseURL();
    if (url.isEmpty()) return QString();
    return url.isLocalFile() ? url.toLocalFile() : url.path();
}
