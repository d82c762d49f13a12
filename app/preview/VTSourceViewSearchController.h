#pragma once
// Finding text in a document's HTML source. The source view (a plain text view) is not
// searched itself: a find bar and a find-in-page web view are laid over the same place,
// showing the source as escaped, preformatted text in the source view's colours, and every
// match is highlighted as the user types. While the bar is shown the text view is hidden.
// A source with a line longer than 8,000 characters (minified HTML) is loaded into the web
// view only when the bar opens, and then without wrapping. Main thread only.
#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

class QColor;
class QLineEdit;
class QPushButton;
class QWidget;
class VFWebView;

// The colour scheme of the source view for a light or dark window.
class VTSourceViewAppearance {
  public:
    // No value: the application's current appearance.
    static bool isDarkAppearance(std::optional<bool> dark = std::nullopt);
    static QString schemeNameForAppearance(std::optional<bool> dark = std::nullopt);
};

class VTSourceViewSearchController;

class VTSourceViewSearchControllerDelegate {
  public:
    virtual ~VTSourceViewSearchControllerDelegate() = default;
    virtual void sourceViewSearchControllerDidUpdateFindString(VTSourceViewSearchController*,
                                                               const QString&) {}
};

class VTSourceViewSearchController : public QObject {
    Q_OBJECT
  public:
    static constexpr int kLongLineLimit = 8000;
    // Characters of source after which the shown text starts a new block at the next line.
    static constexpr int kSourceBlockLength = 16384;
    static constexpr int kBarHeight = 30;

    // Lays the bar and the web view over `container` (which holds the source view's scroll
    // view `legacyScrollView`); the bar starts hidden.
    VTSourceViewSearchController(QWidget* container, QWidget* legacyScrollView,
                                 QObject* parent = nullptr);
    ~VTSourceViewSearchController() override;

    void setDelegate(VTSourceViewSearchControllerDelegate* d) { m_delegate = d; }
    VFWebView* webView() const { return m_webView; }
    QWidget* hostView() const { return m_host; }
    QWidget* searchBarView() const { return m_bar; }
    QLineEdit* searchField() const { return m_field; }
    QPushButton* previousButton() const { return m_previous; }
    QPushButton* nextButton() const { return m_next; }
    QPushButton* cancelButton() const { return m_cancel; }
    bool isFindBarVisible() const { return m_findBarVisible; }
    QString sourceHTML() const { return m_sourceHTML; }
    QString backgroundHex() const { return m_backgroundHex; }
    QString textHex() const { return m_textHex; }
    bool deferredSourceLoad() const { return m_deferredSourceLoad; }

    // Whether a source counts as having long lines (and is then deferred and not wrapped).
    static bool hasLongLines(const QString& source);
    // "#RRGGBB" of a colour in sRGB; "#ffffff" for none.
    static QString hexString(const QColor& color);
    QString wrappedSourceDocumentHTML() const;

    // The document, after each render and on appearance changes.
    void updateSourceHTML(const QString& source);
    void updateAppearanceWithBackgroundColor(const QColor& background, const QColor& text);
    // The document's find commands.
    void showFindBar() { showFindBarWithQuery(QString()); }
    void showFindBarWithQuery(const QString& query);
    void hideFindBar();
    void findNext();
    void findPrevious();
    // An element of the preview was clicked: its text is sought in the source (forward).
    void scrollToPlainText(const QString& text);

  private:
    void loadSourceHTMLNow();
    void persistFindString(const QString& text);
    void applyLiveSearchQuery(const QString& text);
    void refocusSearchField();
    void setFindBarVisible(bool visible);
    bool eventFilter(QObject* watched, QEvent* event) override;

    VTSourceViewSearchControllerDelegate* m_delegate = nullptr;
    QPointer<QWidget> m_container;
    QPointer<QWidget> m_legacyScrollView;
    QWidget* m_host = nullptr;
    QWidget* m_bar = nullptr;
    QLineEdit* m_field = nullptr;
    QPushButton* m_previous = nullptr;
    QPushButton* m_next = nullptr;
    QPushButton* m_cancel = nullptr;
    VFWebView* m_webView = nullptr;
    bool m_findBarVisible = false;
    QString m_sourceHTML;
    QString m_backgroundHex = QStringLiteral("#ffffff");
    QString m_textHex = QStringLiteral("#202727");
    bool m_deferredSourceLoad = false;
    // The query to apply once the page now loading has finished.
    QString m_pendingQuery;
};
