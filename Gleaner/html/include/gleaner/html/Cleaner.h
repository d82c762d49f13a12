// A whitelist cleaner: only the elements and attributes the caller allows survive.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>

#include "gleaner/html/Node.h"

namespace gleaner::html {

struct Safelist {
    // Allowed element names, lower case.
    std::set<std::string> tags;
    // Allowed attribute names per element name; the key "*" allows them on every allowed element.
    std::map<std::string, std::set<std::string>> attributes;
};

// A link target that is safe to keep in href and src: http, https, mailto, a relative address
// or an in-page "#..." reference (read as a browser reads it: ASCII tabs and line breaks inside
// and controls and spaces around are ignored, scheme case is ignored).
bool isSafeLinkTarget(std::string_view target);

class Cleaner {
  public:
    explicit Cleaner(Safelist safelist) : safelist_(std::move(safelist)) {}

    // Cleans everything below root in place (root itself stays as it is). An element that is
    // not allowed gives way to its cleaned children; comments and the contents of script,
    // style and the other raw-text elements go; attributes that are not allowed go, and so do
    // href and src values that are not safe link targets.
    void clean(Element& root) const;
    // The HTML read as the contents of a body, cleaned, and written out again.
    std::string clean(std::string_view bodyHtml) const;

  private:
    bool allowedAttribute(const std::string& tag, const std::string& name) const;
    Safelist safelist_;
};

}  // namespace gleaner::html
