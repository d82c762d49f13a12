#pragma once
// The page's window.Cocoa: one object per preview window that answers the page script's calls
// by their page-script names (exactly the names of pageScriptNames(), nothing else). Page
// script is untrusted: arguments are checked for type and size, settings writes are limited
// to the page's display switches, and file commands act only on files the document links to,
// includes or shows. Answers are JSON-friendly values; structured data crosses as JSON text.
//
// The page also pushes a snapshot of its state (ready, heading in view, selection, scroll
// position), kept here for questions that cannot wait for the page, such as menu validation.
#include <QJsonArray>
#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QVariantMap>
#include <functional>

#include "platform/ui/PageLinks.h"

class MarkdownDocument;
class VTPreviewWindow;
namespace platform {
class WebView;
}

struct VTPageState {
    bool ready = false;
    QString heading;
    QString selection;
    double scrollX = 0;
    double scrollY = 0;
    bool atBottom = false;
    bool valid = false;  // the page has reported at least once
    // The page's answers to the menu questions, by query text ("true" / "false").
    QVariantMap queries;
};

class VTPageBridge : public QObject {
    Q_OBJECT
  public:
    VTPageBridge(MarkdownDocument* document, VTPreviewWindow* window, QObject* parent = nullptr);
    ~VTPageBridge() override;

    // The names callable on window.Cocoa, in table order (107).
    static const QStringList& pageScriptNames();
    // The calls that open a file, a program or an outside URL, write the user's files or the
    // clipboard: they answer only right after the user clicked or typed in the page (see
    // platform::WebView::takeUserGesture), and then as a click on a link would.
    static const QStringList& gestureNames();

    // ---- The view of a document's page ----
    // Makes `view` fit to show a document's page: the page untrusted, the page script and this
    // bridge in the application's script world. Call it before setScriptBridge.
    static void prepareDocumentView(platform::WebView& view);
    // Before each page or update of `document`: the folders its page may load files from (those
    // of its included files and its stylesheet, the user's style folders), the page script's
    // staged copy and the configured MathJax source.
    static void updateDocumentView(platform::WebView& view, const MarkdownDocument& document);
    // Largest argument text accepted from the page (bytes of all string arguments together).
    static constexpr qsizetype kMaxArgumentBytes = qsizetype(8) * 1024 * 1024;
    // Links checked per "validateURL" call at most.
    static constexpr int kMaxValidatedLinks = 500;
    // The page's stored values at most (keys, and characters of keys and values together).
    static constexpr qsizetype kMaxStoredValues = 1000;
    static constexpr qsizetype kMaxStoredCharacters = qsizetype(4) * 1024 * 1024;

    // The channel's entry points (see platform::WebView::setScriptBridge).
    // `arguments`: JSON text of the argument array; the answer is the JSON text of one value.
    Q_INVOKABLE QString call(const QString& method, const QString& arguments);
    // The same with parsed arguments.
    QJsonValue invoke(const QString& method, const QJsonArray& arguments);
    Q_INVOKABLE void pushState(const QString& json);
    // Lets a component of the window answer one of the page-script names (others are
    // ignored). Its arguments are the page's, unchecked: the handler checks them.
    using PageHandler = std::function<QJsonValue(const QJsonArray& arguments)>;
    void setHandler(const QString& name, PageHandler handler);
    // Adds what a subsystem above answers on every bridge (its setHandler calls), run in the
    // order added once the bridge's own handlers are in: the features' page calls reach them
    // while the bridge names none of them. The subsystems add theirs from the program's start.
    static void addHandlerInstaller(void (*installer)(VTPageBridge& bridge));
    // Adds folders every document's page may load from (the user's style folders), asked
    // before each page or update in the order added, after the document's own.
    static void addPageFolderSource(QStringList (*folders)());

    MarkdownDocument* document() const;

    VTPageState pageState() const { return m_state; }
    void resetPageState() { m_state = VTPageState(); }

    // ---- Stored page values (JSON text per key), kept with the document's state ----
    QString storeWebViewValue(const QString& json);
    QString getWebViewValueForKey(const QString& key) const;
    QVariantMap webViewStorage() const { return m_storage; }
    // Replaces the store (from the document's saved state).
    void setWebViewStorage(const QVariantMap& storage) { m_storage = storage; }
    // Reads the store back from the document's saved state.
    void restoreWebViewStorage(std::function<void()> done = {});
    // The file "Saved Bookmarks/bookmarks.plist" of the support folder ("" when the folder
    // cannot be made) and the document's key in it.
    static QString bookmarksPath();
    QString bookmarkKeyForCurrentFile() const;
    void saveSettingsForCurrentFile();
    void restoreSettingsForFile();

    // ---- Page configuration and preference access ----
    QString getAllPrefs() const;
    QString allPreferenceKeysToJSON() const;
    QString getPreferenceKey(const QString& key) const;
    QString getBoolPreferenceKey(const QString& key) const;
    QString getIntegerPreferenceKey(const QString& key) const;
    bool setPreferenceKeyTo(const QString& key, const QJsonValue& value);
    QString setPreferenceKeyToBool(const QString& key, bool value);
    bool setPreferenceKeyToInteger(const QString& key, int value);
    bool getVarValue(const QString& name) const;
    QString getVarString(const QString& name) const;
    bool setVarValue(const QString& name, const QJsonValue& value);
    // The page configuration's keys the page may read, and the display keys it may write.
    static const QStringList& copiedPreferenceKeys();
    static bool pageMayWritePreference(const QString& key);

    // ---- Plumbing ----
    bool jsLogger(const QString& message, int level) const;
    QString getBaseURL() const;
    // Whether the document links to, includes or shows the file.
    bool documentReferencesFile(const QString& path) const;
    // The links of the rendered page to other places than files (web, mail, other schemes),
    // and its web links only, each as normalizedLink gives it.
    QSet<QString> documentLinks() const;
    QSet<QString> documentWebLinks() const;
    static QString normalizedLink(const QUrl& url);
    // The files the rendered page's links name, as clean absolute paths; linkedFilePath gives a
    // link (a file URL or one of the page's own, which mirror local paths) in the same form,
    // or "" for a link to no file.
    QSet<QString> documentLinkedFiles() const;
    static QString linkedFilePath(const QUrl& link);
    // A path of the page's scheme as the file's path: a named folder's file where it lies.
    static QString realPathOfPagePath(const QString& path);
    // A path from the page made absolute: "~" expanded, relative to the shown file's folder.
    QString resolvePagePath(const QString& path) const;

  Q_SIGNALS:
    void pageStateChanged();

  protected:
    // deleteLater() is reachable through the channel's transport; the page never ends us.
    bool event(QEvent* event) override;

  private:
    using Handler = std::function<QJsonValue(const QJsonArray&)>;
    void buildHandlers();
    void webViewStorageDidChange();
    QString textZoomLevel() const;
    // What the rendered page's parse links to and names (platform::pageTargets), parsed once
    // per render: the link check asks for it in batches.
    const platform::PageTargets& documentTargets() const;

    QPointer<MarkdownDocument> m_document;
    QPointer<VTPreviewWindow> m_window;
    QHash<QString, Handler> m_handlers;
    QVariantMap m_storage;
    VTPageState m_state;
    QString m_textZoomLevel = QStringLiteral("1.000000");
    bool m_destroying = false;
    // The render documentTargets last parsed (held, so that its text cannot be taken for a
    // later one's) and what it names.
    mutable QString m_targetsHtml;
    mutable platform::PageTargets m_targets;
};
