// CSV tables: the first byte picks the separator (or detection), the rest is the text.
#include "app/document/VTCSVTable.h"
#include "fuzz/FuzzTarget.h"

#include <cstdlib>

namespace {

int fuzzCsv(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const QString text = fuzz::textOf(data + 1, size - 1, data[0] & 0x80);
    const int choice = data[0] & 0x7;
    const QStringList& separators = VTCSVTable::separatorCandidates();
    const VTCSVTable table = choice < separators.size() ? VTCSVTable(text, separators[choice])
                                                        : VTCSVTable(text);
    // Every row holds only header keys, and every column is a header.
    for (const VTCSVTable::Row& row : table.rows())
        for (auto it = row.constBegin(); it != row.constEnd(); ++it)
            if (!table.headers().contains(it.key())) std::abort();
    for (auto it = table.columns().constBegin(); it != table.columns().constEnd(); ++it)
        if (!table.headers().contains(it.key())) std::abort();
    if (!table.headers().isEmpty())
        (void)table.rowsOfValue(QStringLiteral("a"), table.headers().first());
    (void)VTCSVTable::detectSeparator(VTCSVTable::foldQuotedSections(text));
    return 0;
}

}  // namespace

VANTRY_FUZZ_ENTRY(csv, fuzzCsv)
