#pragma once
// What the processor front end asks of the document it renders (the "sender"). The document
// side implements this; a render without a document passes none. Calls come from the render
// worker thread, so every implementation must be safe to call there.
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

#include "app/document/OstrelDocumentValues.h"

class QWidget;

// The paths whose access was already opened for one document. Every read and change holds the
// list's own lock, so renders, exports and the main thread can share it.
class VTOpenedAccessPaths {
  public:
    bool contains(const QString& path) const;
    // False when the path was there already.
    bool add(const QString& path);
    void remove(const QString& path);
    QStringList paths() const;

  private:
    mutable QMutex m_mutex;
    QStringList m_paths;
};

class VTProcessingSender {
  public:
    virtual ~VTProcessingSender() = default;

    // The document's processor choice (a VTProcessorChoice: "processor", "preprocessor",
    // "processorArguments", "preProcessorArguments").
    virtual QVariantMap perDocumentProcessors() const = 0;
    // Whether the custom processor made the last result.
    virtual void setLastPassUsedCustomProc(bool used) { (void)used; }
    // The document's custom-preprocessor switch.
    virtual bool useCustomPreprocessor() const { return false; }
    // The document shows an Xcode playground page.
    virtual bool isPlayground() const { return false; }
    // The path of the document's source file.
    virtual QString origDoc() const { return QString(); }
    // What the Ostrel conversion reads of the document.
    virtual std::optional<OstrelDocumentValues> ostrelDocumentValues() const {
        return std::nullopt;
    }
    // The text has no file of its own and came from elsewhere (a link, the clipboard, a web
    // page): its rendered HTML is shown without scripts.
    virtual bool rendersOutsideText() const { return false; }
    // The window prompts are anchored at (none: free-standing).
    virtual QWidget* windowForSheet() const { return nullptr; }
    // True once the render that runs this conversion was cancelled; a running child process
    // is then ended. Polled from a helper thread.
    virtual bool isRenderCancelled() const { return false; }
    // A message in the window's status bar (for problems that must not pass silently).
    virtual void updateStatusMessage(const QString& message, const QString& verboseMessage) {
        (void)message;
        (void)verboseMessage;
    }

    // The document's rule overrides put on, and taken off, the rules controller around a run.
    virtual void vt_setTessaryProcessingContextOnController() {}
    virtual void vt_clearTessaryProcessingContextOnController() {}

    // The style a "Set Style" rule action chose.
    virtual bool tessaryRuleOverridePreviewStyle() const { return false; }
    virtual void setTessaryRuleOverridePreviewStyle(bool overridden) { (void)overridden; }
    virtual qint64 selectedPreviewStyleTag() const { return 0; }
    virtual void setSavedPreviewStyleBeforeTessaryRule(qint64 tag) { (void)tag; }
    virtual void setEmbeddedStyle(const QString& name) { (void)name; }
    // The stylesheet path the page is built with.
    virtual void setPreviewStylesheetPath(const QString& path) { (void)path; }
    // The path (standardised) is the document's active stylesheet or the one pinned for its
    // next render.
    virtual bool matchesActiveOrPinnedPreviewCSSPath(const QString& path) const {
        (void)path;
        return false;
    }

    // The paths already opened for this document; access to them is stopped when it closes.
    VTOpenedAccessPaths& openSecurityBookmarks() { return m_openSecurityBookmarks; }

  private:
    VTOpenedAccessPaths m_openSecurityBookmarks;
};
