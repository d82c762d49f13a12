/*
 * Turns the query text of a URL command into parameters and its frame text into a window rectangle
 * that fits a screen. VTWindowFrameForURLCommand runs the frame steps in order: parse, pick the
 * display, shift sideways if asked, then fit. A zero rectangle means "no result" at each stage
 * that can fail, so callers must test for it. The functions keep no state between calls, and the
 * screens are passed in as a list, so placement can be computed without real screens.
 */
#include "app/shell/VTURLPosition.h"

#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>

#include <cmath>

#include "app/document/VTPathUtilities.h"

QHash<QString, QString> VTCreateQueryDictionary(const QString& query) {
    QHash<QString, QString> parameters;
    if (query.isEmpty()) return parameters;
    for (const QStringView piece : QStringView(query).split(u'&')) {
        const qsizetype equals = piece.indexOf(u'=');
        // Splitting comes before decoding, so an encoded "%26" or "%3D" stays part of its value:
        // "a=x%26y" gives "x&y", while "a=1=2" gives "1".
        if (equals < 0) continue;
        const QStringView name = piece.left(equals);
        QStringView value = piece.mid(equals + 1);
        const qsizetype second = value.indexOf(u'=');
        if (second >= 0) value = value.left(second);
        if (value.isEmpty()) continue;
        const auto decoded = VTPath::removingPercentEncoding(value.toString());
        if (!decoded) continue;
        parameters.insert(name.toString(), *decoded);
    }
    return parameters;
}

QRectF VTRectFromString(const QString& text) {
    // The length is checked first to bound the work of the pattern match.
    if (text.size() > 256) return QRectF();
    static const QString number = QStringLiteral(R"(([-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?))");
    static const QRegularExpression form(
        QStringLiteral(R"(^\s*\{\s*\{\s*%1\s*,\s*%1\s*\}\s*,\s*\{\s*%1\s*,\s*%1\s*\}\s*\}\s*$)")
            .arg(number));
    const auto match = form.match(text);
    if (!match.hasMatch()) return QRectF();
    double v[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        // The pattern also accepts numbers too large for a double, such as "1e999"; they are
        // turned away here.
        v[i] = match.captured(i + 1).toDouble(&ok);
        if (!ok || !std::isfinite(v[i])) return QRectF();
    }
    return QRectF(v[0], v[1], v[2], v[3]);
}

QRectF VTFlipRectAgainstPrimaryScreen(const QRectF& rect, double primaryScreenHeight) {
    // With a screen height of 1000, y 100 and height 200 give 700, and flipping 700 gives 100
    // again.
    return QRectF(rect.x(), primaryScreenHeight - rect.y() - rect.height(), rect.width(),
                  rect.height());
}

QList<QRectF> VTScreenVisibleFrames() {
    QList<QRectF> frames;
    QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary) return frames;
    const double height = primary->geometry().height();
    frames << VTFlipRectAgainstPrimaryScreen(primary->availableGeometry(), height);
    for (QScreen* screen : QGuiApplication::screens())
        if (screen != primary)
            frames << VTFlipRectAgainstPrimaryScreen(screen->availableGeometry(), height);
    return frames;
}

QRectF VTFindDisplayForOriginX(int x, int width, const QList<QRectF>& screens) {
    // Widened to 64 bits because x plus half the width can exceed an int. For x 100 and width 801
    // the middle is 500.
    const qint64 middle = qint64(x) + qint64(width) / 2;
    for (const QRectF& visible : screens) {
        if (x < visible.x()) continue;
        if (visible.x() + visible.width() > double(middle)) return visible;
    }
    return QRectF();
}

namespace {
// Converting a double outside the int range is undefined in C++, so such values are clamped and
// non-finite ones become 0.
int truncated(double v) {
    if (!std::isfinite(v)) return 0;
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return -2147483647 - 1;
    return int(v);
}
}  // namespace

QRectF VTFindDisplayForRect(const QRectF& frame, const QList<QRectF>& screens) {
    return VTFindDisplayForOriginX(truncated(frame.x()), truncated(frame.width()), screens);
}

QRectF VTCalculateWindowPositionFromFrame(const QRectF& frame, const QRectF& display,
                                          const QString& direction) {
    (void)display;
    const QString d = direction.toLower();
    QRectF moved = frame;
    // A frame at x 500 with width 300 goes to 210 for "left" and 810 for "right"; moveLeft keeps
    // the width.
    if (d == u"left")
        moved.moveLeft(std::trunc(std::trunc(frame.x()) - frame.width() + 10));
    else if (d == u"right")
        moved.moveLeft(std::trunc(frame.x() + frame.width() + 10));
    return moved;
}

QRectF VTFitFrameIntoDisplay(const QRectF& frame, const QRectF& display) {
    double x = frame.x(), y = frame.y(), w = frame.width(), h = frame.height();
    if (x < display.x()) x = display.x();
    // The width is cut before the right edge is tested, otherwise the shift could push x left of
    // the display. On a display from 0 to 1000, x 50 and width 1200 become 0 and 1000. The height
    // follows the same order.
    if (w > display.width()) w = display.width();
    if (x + w > display.x() + display.width()) x = display.x() + display.width() - w;
    if (h > display.height()) h = display.height();
    // Sticking out at the bottom moves it up, at the top down.
    if (y < display.y()) y = display.y();
    if (y + h > display.y() + display.height()) y = display.y() + display.height() - h;
    return QRectF(x, y, w, h);
}

QRectF VTWindowFrameForURLCommand(const QString& frameText, const QString& framePosition,
                                  bool hasFramePosition, const QList<QRectF>& screens) {
    QRectF frame = VTRectFromString(frameText);
    if (frame.width() == 0 || frame.height() == 0) return QRectF();
    const QRectF display = VTFindDisplayForRect(frame, screens);
    if (display.isNull()) return QRectF();
    // The display was chosen from the unshifted frame, so a shift past its edge is pulled back
    // onto that same display.
    if (hasFramePosition) frame = VTCalculateWindowPositionFromFrame(frame, display, framePosition);
    return VTFitFrameIntoDisplay(frame, display);
}
