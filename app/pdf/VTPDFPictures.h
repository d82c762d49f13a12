#pragma once
// The pictures a PDF export may print: both PDFs are printed from a web view, which shows a
// picture from anywhere on the disk (as the preview does); an export carries only the
// document's own, as every other format does. The page lists what it shows
// (Vantry.print.localPictureAddresses), this judges each by the export rule, and the page
// turns the refused ones into their descriptions (Vantry.print.withholdPictures).
#include <QString>
#include <QStringList>
#include <QUrl>

namespace VTPDFPictures {

// The file an address of the page names: a file: URL or the page scheme's mirror of a path;
// empty for any other address.
QString localPathOfPageAddress(const QUrl& address);

// Of the page's answer (a JSON array of addresses), those an export may not carry for a
// document in `documentFolder`, as the JSON array the page takes back. Each one is logged with
// why it stays out and added to `leftOut` (the files' paths) when given.
QString refusedAddresses(const QString& answer, const QString& documentFolder, QStringList* leftOut = nullptr);

// What the exporting window's status bar says once pictures were left out of a PDF: the
// short message, and the verbose one naming each picture (`leftOut`, as refusedAddresses gave).
QString leftOutMessage();
QString leftOutDetails(const QStringList& leftOut);

// The page script that asks, and the one that withholds the refused ones.
QString listingScript();
QString withholdingScript(const QString& refusedJSON);

}  // namespace VTPDFPictures
