#pragma once
// The thin bar over the top of the preview that shows where the reader is: the path of
// headings enclosing the visible text as crumbs joined by " > ", or the document's title when
// the page reports no enclosing heading. A click on a crumb asks to jump to its heading.
// The page reports the path (MarkdownDocument's updateHeaderPath); the window shows the bar
// while "showCurrentHeaderInPreview" is on and the page says the document has headings.
#include <QFontMetricsF>
#include <QJsonArray>
#include <QList>
#include <QString>
#include <QWidget>
#include <optional>

class QLabel;

class VTCurrentHeaderBar : public QWidget {
    Q_OBJECT
  public:
    struct Crumb {
        QString text;
        QString id;  // empty: cannot be clicked
    };
    // What one report of the page says.
    struct HeaderPath {
        bool hasHeadings = false;
        QList<Crumb> crumbs;
    };

    static constexpr int kFullSizeContentHeight = 28;  // title bar hidden
    static constexpr int kHeight = 22;
    static constexpr double kTextInset = 8;
    static constexpr double kMinimumFullSizeLeadingInset = 78;
    static constexpr double kZoomButtonGap = 8;
    // Longest crumb text and most crumbs taken from one report.
    static constexpr qsizetype kMaxCrumbText = 500;
    static constexpr int kMaxCrumbs = 32;

    explicit VTCurrentHeaderBar(QWidget* parent = nullptr);

    double leadingInset() const { return m_leadingInset; }
    // Changes under half a point are ignored; never negative.
    void setLeadingInset(double inset);
    QString displayString() const { return m_displayString; }
    QString documentTitle() const { return m_documentTitle; }
    void setDocumentTitle(const QString& title);
    QList<Crumb> crumbs() const { return m_crumbs; }
    void setCrumbs(const QList<Crumb>& crumbs);
    QLabel* textField() const { return m_textField; }

    // The report of the page: a JSON object {"hasHeadings": bool, "crumbs": [{"text", "id"}]}.
    // Nothing for an empty text, malformed JSON or anything but an object.
    static std::optional<HeaderPath> parseHeaderPath(const QString& json);
    // The crumb under x (label coordinates) when the crumbs are laid out in `available`
    // points with the metrics; -1 over a separator, the truncation mark or past the text.
    static int crumbIndexAtX(const QList<Crumb>& crumbs, const QFontMetricsF& metrics,
                             double available, double x);
    // The script that jumps the page to the heading ("" for an empty id).
    static QString jumpScriptForId(const QString& id);

  Q_SIGNALS:
    void crumbClicked(const QString& id);

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    void tileTextField();
    void updateDisplayString();

    QString m_displayString;
    double m_leadingInset = 0;
    QString m_documentTitle;
    QList<Crumb> m_crumbs;
    QLabel* m_textField = nullptr;
};
