/*
 * Walks the format once from left to right, copying plain characters and asking the caller's
 * function for the text of each accepted directive. That text goes straight to the output and is
 * not scanned again, so a value holding a percent sign cannot be taken for a directive.
 */
#include "app/analysis/VTFormatDirectives.h"

namespace VTFormatDirectives {

QString fill(const QString& format, Accepted accepted,
             const std::function<QString(const Directive&)>& value) {
    QString out;
    out.reserve(format.size() + 64);
    int next = 0;
    const qsizetype n = format.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = format.at(i);
        if (c != u'%' || i + 1 >= n) {
            out += c;
            continue;
        }
        if (format.at(i + 1) == u'%') {
            out += u'%';
            ++i;
            continue;
        }
        qsizetype j = i + 1;
        int position = -1;
        if (accepted.positions && format.at(j).isDigit()) {
            // These digits may be a position or a float's width, so j moves only when a dollar
            // sign follows; for "%2.1f" it stays and the width is read below. The bound stops a
            // long digit run before it overflows.
            qsizetype k = j;
            int number = 0;
            while (k < n && format.at(k).isDigit() && number < 1000) number = number * 10 + format.at(k++).digitValue();
            if (k < n && format.at(k) == u'$' && number > 0) {
                position = number - 1;
                j = k + 1;
            }
        }
        Directive d;
        qsizetype last = -1;  // the directive's last character
        if (j < n && format.at(j) == u'@') {
            d.kind = Directive::Text;
            last = j;
        } else if (accepted.longs && j + 1 < n && format.at(j) == u'l' &&
                   (format.at(j + 1) == u'd' || format.at(j + 1) == u'u')) {
            d.kind = Directive::Long;
            last = j + 1;
        } else if (accepted.floats && position < 0) {
            qsizetype k = j;
            int width = 0, precision = 6;
            while (k < n && format.at(k).isDigit() && width < 100) width = width * 10 + format.at(k++).digitValue();
            if (k < n && format.at(k) == u'.') {
                ++k;
                precision = 0;
                while (k < n && format.at(k).isDigit() && precision < 20)
                    precision = precision * 10 + format.at(k++).digitValue();
            }
            if (k < n && format.at(k) == u'f') {
                d.kind = Directive::Float;
                d.width = width;
                d.precision = precision;
                last = k;
            }
        }
        if (last < 0) {
            out += c;
            continue;
        }
        // Positions count from 1, indexes from 0. A positioned directive does not advance next, so
        // "%2$@ %@" asks for index 1 and then 0.
        d.index = position >= 0 ? position : next++;
        out += value(d);
        i = last;
    }
    return out;
}

}  // namespace VTFormatDirectives
