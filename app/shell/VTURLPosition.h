#pragma once
// What opening at a URL position needs besides the documents: the query of a URL command as
// parameters, the rectangle text of its "frame", the screen a frame belongs on, placing a
// frame beside another, and fitting it into a screen.
//
// Frames and screens here are in the desktop's bottom-up coordinates: x grows to the right, y
// upwards, the origin at the lower left corner of the primary screen (the coordinates URL
// callers give). Qt counts y downwards from the top; VTFlipRectAgainstPrimaryScreen turns one
// into the other.
#include <QHash>
#include <QList>
#include <QRectF>
#include <QString>

// The query text ("a=1&b=x%20y") as parameters: pieces without "=" or with an empty value
// are skipped, names stay as written, values are percent-decoded (a value that is not valid
// percent-encoding is skipped, text after a second "=" dropped); a later name wins.
QHash<QString, QString> VTCreateQueryDictionary(const QString& query);

// "{{x, y}, {w, h}}" (white space free, numbers with sign, fraction and exponent); a zero
// rectangle for anything else, non-finite numbers and texts over 256 characters included.
QRectF VTRectFromString(const QString& text);

// Qt's top-down rectangle as a bottom-up one against the primary screen's height, and back
// (the same flip both ways).
QRectF VTFlipRectAgainstPrimaryScreen(const QRectF& rect, double primaryScreenHeight);

// The visible frames of the screens (without panels and docks), bottom-up, the primary
// screen first; empty without screens.
QList<QRectF> VTScreenVisibleFrames();

// The screen for a frame: x and width truncated to integers; the first screen (in the given
// order) that starts at or left of x and whose right edge lies beyond the frame's midpoint
// (x + width / 2, integer division). A zero rectangle when none.
QRectF VTFindDisplayForOriginX(int x, int width, const QList<QRectF>& screens);
QRectF VTFindDisplayForRect(const QRectF& frame, const QList<QRectF>& screens);

// "left" (any case): overlapping the frame by 10 points on its left; "right": 10 points to
// its right; anything else: unchanged. The display is not used.
QRectF VTCalculateWindowPositionFromFrame(const QRectF& frame, const QRectF& display,
                                          const QString& direction);

// The frame moved and cut to fit the display: never left of it, never wider or taller, the
// right edge moved in, and y clamped so that the frame lies within the display's height.
QRectF VTFitFrameIntoDisplay(const QRectF& frame, const QRectF& display);

// The window frame of a URL command's "frame" and "framePosition" values on these screens: a
// zero rectangle when the frame has no width or height, or no screen takes it.
QRectF VTWindowFrameForURLCommand(const QString& frameText, const QString& framePosition,
                                  bool hasFramePosition, const QList<QRectF>& screens);
