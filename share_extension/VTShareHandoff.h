#pragma once
// The decisions of the share program, free of any process state: which of the types an
// attachment offers to try first, what a loaded item is (a web page, a file or text), and the
// URL of the application's scheme that hands it over.
//
// A loaded item is a QVariant holding a QUrl, a QString (text) or a QByteArray (data);
// anything else is "something else".
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <optional>

struct VTShareHandoffResult {
    enum Action : qint64 { None = 0, File = 1, WebPage = 2, Text = 3 };
    qint64 action = None;
    QString filePath;  // File
    QString webURL;    // WebPage: the address as shared, trimmed
    QString text;      // Text
    QUrl vantryURL;    // WebPage: its "markdownify" URL
};

class VTShareHandoff {
  public:
    static constexpr const char* kScheme = "x-vantry-3";
    // The types of an attachment, by their names on this system.
    static constexpr const char* kPathType = "application/x-vantry-path";  // a path argument
    static constexpr const char* kFileURLType = "text/uri-list";            // a file:// URL
    static constexpr const char* kPlainTextType = "text/plain";
    static constexpr const char* kUTF8PlainTextType = "text/plain;charset=utf-8";
    static constexpr const char* kTextType = "text/*";
    static constexpr const char* kHTMLType = "text/html";
    static constexpr const char* kMarkdownType = "text/markdown";
    static constexpr const char* kURLType = "text/x-uri";  // any other URL

    // The 8 types in the order they are tried.
    static const QStringList& typePriority();
    // The listed types the attachment offers, in priority order, then its other types in its
    // own order; none twice.
    static QStringList preferredTypeIdentifiersForRegisteredTypes(const QStringList& registered);
    static bool isFileTypeIdentifier(const QString& type);
    static bool isTextTypeIdentifier(const QString& type);

    // A web address alone (white space around it is trimmed, none inside): "http://" or
    // "https://", a host, not a file URL. Nothing otherwise.
    static std::optional<QString> webURLStringFromText(const QString& text);
    // Text as it is, a URL's full text, data as UTF-8 (nothing when it is not valid UTF-8).
    static std::optional<QString> stringFromLoadedItem(const QVariant& item);
    static std::optional<QString> webURLStringFromItem(const QVariant& item);
    // A file URL the item names for that type; nothing when it names none.
    static std::optional<QUrl> fileURLFromItem(const QVariant& item, const QString& type);
    // A file URL's path standardised ("~", "." and ".." resolved) and its links resolved.
    static std::optional<QString> filePathFromURL(const QUrl& url);
    // "x-vantry-3://markdownify?url=<address>&raise=true"; nothing for an empty address.
    static std::optional<QUrl> vantryMarkdownifyURLForWebURLString(const QString& address);
    // "x-vantry-3://open?file=<path>" ("&", "=" and "+" encoded, "/" not).
    static QUrl vantryOpenURLForFilePath(const QString& path);
    // "x-vantry-3://paste".
    static QUrl vantryPasteURL();

    // The first that applies: a web page, a file, text (for a text type), else nothing.
    static VTShareHandoffResult handoffForItem(const QVariant& item, const QString& type);
};
