/*
 * Builds the scripts that exchange picture addresses with the page and judges the list in between.
 * The text listingScript brings back goes to refusedAddresses, whose JSON result is the argument
 * of withholdingScript. The paths collected on the way feed leftOutDetails, which words them for
 * the reader.
 */
#include "app/pdf/VTPDFPictures.h"

#include <QJsonArray>
#include <QJsonDocument>

#include "app/document/VTFileAccess.h"
#include "platform/core/Log.h"
#include "platform/ui/WebSchemes.h"

namespace VTPDFPictures {

QString localPathOfPageAddress(const QUrl& address) {
    const QString scheme = address.scheme().toLower();
    if (scheme == QLatin1String("file")) return address.toLocalFile();
    // Fully decoded, so "%20" in the address is a space in the path, as it is on disk.
    if (scheme == QLatin1String(platform::kPageScheme)) return address.path(QUrl::FullyDecoded);
    return QString();
}

QString refusedAddresses(const QString& answer, const QString& documentFolder, QStringList* leftOut) {
    const QJsonArray addresses = QJsonDocument::fromJson(answer.toUtf8()).array();
    QJsonArray refused;
    for (const QJsonValue& value : addresses) {
        const QString text = value.toString();
        const QUrl address(text);
        const QString scheme = address.scheme().toLower();
        // Only files are judged here; web pictures follow the page's own policy.
        if (scheme != QLatin1String("file") && scheme != QLatin1String(platform::kPageScheme)) continue;
        const QString path = localPathOfPageAddress(address);
        // An address that yields no path cannot be checked against the folder, so it is refused
        // too.
        if (!path.isEmpty() && VTFileAccess::exportMayRead(path, documentFolder)) continue;
        DDLogWarn(QStringLiteral("PDF export left out the picture %1: it lies outside the document's folder, or in "
                                 "a hidden or system folder")
                      .arg(path.isEmpty() ? text : path));
        // The page gets its own address text back unchanged, while leftOut takes the readable
        // path.
        refused.append(text);
        if (leftOut) *leftOut << (path.isEmpty() ? text : path);
    }
    return QString::fromUtf8(QJsonDocument(refused).toJson(QJsonDocument::Compact));
}

QString leftOutMessage() { return QStringLiteral("Pictures were left out of the PDF"); }

QString leftOutDetails(const QStringList& leftOut) {
    // Repeats are dropped first, so the count is of different pictures. With 14 of them, 12 are
    // named and " and 2 more" follows.
    QStringList named;
    for (const QString& picture : leftOut)
        if (!named.contains(picture)) named << picture;
    constexpr qsizetype kNamed = 12;
    QString list = QStringList(named.mid(0, kNamed)).join(QStringLiteral(", "));
    if (named.size() > kNamed) list += QStringLiteral(" and %1 more").arg(named.size() - kNamed);
    // Both values go into one arg call, which fills the places in a single pass; a "%1" inside a
    // file name therefore stays as it is.
    return QStringLiteral("Left out of the PDF, as their descriptions: %1 from outside the document's folder (or "
                          "in a hidden or system folder), which exports never carry: %2. Copy a picture next to "
                          "the document to export it.")
        .arg(named.size() == 1 ? QStringLiteral("1 picture") : QStringLiteral("%1 pictures").arg(named.size()), list);
}

QString listingScript() {
    return QStringLiteral(
        "(function(){try{return Vantry.print.localPictureAddresses();}catch(e){return 'failed';}})();");
}

// QJsonDocument writes an array or object at the top level, so the text is wrapped in an array of
// one, which also escapes its quotes, and the script takes element 0.
QString withholdingScript(const QString& refusedJSON) {
    // The JSON array is a valid script literal; passed as text so the page parses it itself.
    const QString literal = QString::fromUtf8(QJsonDocument(QJsonArray{refusedJSON}).toJson(QJsonDocument::Compact));
    return QStringLiteral("(function(){try{return String(Vantry.print.withholdPictures(%1[0]));}catch(e){return "
                          "'failed';}})();")
        .arg(literal);
}

}  // namespace VTPDFPictures
