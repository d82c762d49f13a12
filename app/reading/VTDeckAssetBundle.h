#pragma once
// The stand-alone deck page (the player template filled from the page's export fragment) and
// the bundle form of it: a folder with "index.html" and an "assets" folder holding copies of
// the local files the page refers to, the page rewritten to point at the copies.
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

struct VTDeckAssetBundleResult {
    QString html;
    QStringList missing;  // references that named no file, each once, in order
};

struct VTDeckAssetBundleError {
    int code = 0;         // 1, 2; 0 for a file-system error
    QString message;
};

namespace VTDeckAssetBundle {

// "Talk.html" -> "Talk"; "" or ".html" -> "Deck".
QString folderNameForExportName(const QString& name);

// A reference as written in src or poster -> the path of the file it names, or "".
using Resolver = std::function<QString(const QString& reference)>;
// documentFolder: where the document lives; sources of elements other than images, media and
// tracks are copied only from inside it. Null result: `error` says why, and nothing is left
// behind.
std::optional<VTDeckAssetBundleResult> bundleHTML(const QString& html, const QString& destinationFolder,
                                                  const Resolver& resolver,
                                                  const QString& documentFolder,
                                                  VTDeckAssetBundleError* error);

// "These local files could not be found…" for a non-empty list; "" for none.
QString missingFilesMessage(const QStringList& missing);

// The escapes of the player page.
QString attributeEscaped(const QString& text);
QString styleEscaped(const QString& text);
QString scriptEscaped(const QString& text);

struct PlayerInputs {
    QString title;        // before escaping; "Deck" when empty
    QString deckCSS;
    QString syntaxCSS;    // "" for none
    QString mathLinks;    // "" for none
    QString playerScript;
};
// The player page of a fragment ({"slides", "style", "theme", "appearance", "ratio",
// "transition", "overviewLabel", …}).
QString playerPage(const QJsonObject& fragment, const PlayerInputs& inputs);

}  // namespace VTDeckAssetBundle
