#pragma once
// SVG pictures drawn as PNG for the formats whose readers show no SVG (ODT, RTF, DOC), as the
// DOCX export does: each picture of the page given as an SVG file or an SVG data URL becomes a
// PNG data URL, so the picture travels inside the file; the document's own pictures still named
// by their files travel inside too.
#include <QByteArray>
#include <QString>

class MarkdownDocument;

namespace VTSVGPictures {

// The PNG of an SVG's bytes at its own size (within the raster budget); empty when the bytes
// are no SVG that can be drawn. Only what the picture holds itself is drawn.
QByteArray pngFromSVG(const QByteArray& svg);

// The page with its SVG pictures (img elements) as PNG data URLs. A local SVG is read only
// when the export may take it as one of the document's own pictures; one it may not becomes
// its description. So does every picture the file cannot carry inside (one still named by its
// file or its web address, one that cannot be drawn): nothing converting the page reads a file
// or the network for it. A picture sized by its style or in other units than pixels (a share
// of the width, points) gets that size as plain width and height attributes, the only ones
// these readers take. One of the document's own pictures still named by its file (one the
// page's embedding left out for its size or kind) goes inside as it is; when one of them is too
// large for the file, the result is empty and `failure` says which.
QString withSVGPicturesAsPNG(MarkdownDocument& document, const QString& html, QString* failure);

}  // namespace VTSVGPictures
