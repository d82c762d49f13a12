#pragma once
// A document's HTML may leave elements open (an unclosed <div>, <table>, <script> or comment).
// Parsed inside the whole page, such an element swallows what the page puts after the
// document's part (its own elements and scripts); parsed alone, as an in-place update does, it
// ends with the part. Closing what the part leaves open makes both the same.
#include <QList>
#include <QString>
#include <QStringView>

// The end tags (and comment or quote ends) that close what `html` leaves open, innermost
// first; empty when nothing is left open.
QString VTClosersForOpenElements(QStringView html);

// The page with those closers put in just before the document's part ends (the wrapper's end
// marker); the page itself when it has no such part or nothing is left open. The readings of the
// last few documents' pages are kept, so that the next page of each is read again only about
// what changed.
QString VTPageClosingOpenElements(const QString& page);
// Drops the kept readings.
void VTForgetOpenElementScan();
// The characters the last VTPageClosingOpenElements read.
qsizetype VTOpenElementScanLastScanned();
// The pages the kept readings hold (shared, not copied): what they keep alive.
QList<QString> VTOpenElementScanPages();
