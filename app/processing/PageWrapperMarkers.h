#pragma once
// The markers around the document's own HTML in an assembled page: the wrapper's opening tag,
// and the comment written after the converted text.
#include <QString>

namespace processing {

inline constexpr QLatin1StringView kWrapperOpening("<div id=\"wrapper\">");
inline constexpr QLatin1StringView kWrapperEnd("<!-- ##END VANTRY WRAPPER## -->");

}  // namespace processing
