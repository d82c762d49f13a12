#pragma once
// Reduces a value graph to what JSON can hold.
#include <QVariant>

class JSONSanitizer {
  public:
    // Maps keep the entries whose value is kept; lists drop what cannot be kept; strings,
    // numbers, booleans and null stay; dates become their description text, data its Base64
    // text. Anything else is dropped (an invalid QVariant is returned for it).
    static QVariant sanitizedObjectForJSON(const QVariant& value);
};
