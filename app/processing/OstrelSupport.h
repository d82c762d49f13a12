#pragma once
// Pieces shared by the Ostrel conversions: keeping the UTF-8 strings a record points at alive
// for the length of a call, and copying a framework result before handing it back.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <deque>
#include <optional>
#include <vector>

#include "app/processing/OstrelFramework.h"

namespace Ostrel::detail {

class CStringKeeper {
  public:
    // A UTF-8 copy that stays valid while the keeper lives.
    char* keep(const QString& text);
    // A null-terminated list of kept copies.
    char** keepList(const QStringList& list);

  private:
    std::deque<QByteArray> m_strings;
    std::deque<std::vector<char*>> m_lists;
};

// The framework's HTML (or RTF) for the UTF-8 text, copied; the framework's string is handed
// back. Nothing for a null result.
std::optional<QString> convertToString(const Framework& fw, const QByteArray& utf8,
                                       const ostrel_options& options);

// The UTF-8 form of a text; a broken surrogate becomes U+FFFD rather than vanishing.
QByteArray utf8Form(const QString& text);

// NSNumber-like values (booleans included); strings are not numbers.
bool isNumber(const QVariant& value);

// The path without its last component ("/a/b.md" gives "/a", "b.md" gives "").
QString parentFolder(const QString& path);

}  // namespace Ostrel::detail
