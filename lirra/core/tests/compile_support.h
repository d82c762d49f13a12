// Compiling small stylesheets through the C interface for end-to-end tables: CSS out, or the
// error's message and line:column.
#pragma once

#include <string>
#include <string_view>

#include "lirra.h"

namespace lirra::testing {

struct Compiled {
    bool ok = false;
    std::string css;      // on success
    std::string message;  // on failure: the first line of the report without "Error: "
    uint32_t line = 0;
    uint32_t column = 0;
    std::string report;  // the whole error text

    // "error: <message> @line:column" on failure, the CSS otherwise.
    std::string summary() const {
        if (ok) return css;
        return "error: " + message + " @" + std::to_string(line) + ":" + std::to_string(column);
    }
};

inline Compiled compile_text(std::string_view source, bool compressed = false, int syntax = 0,
                             const char* url = nullptr) {
    lirra_options o;
    lirra_options_init(&o, sizeof o);
    o.style = compressed ? 1 : 0;
    o.syntax = syntax;
    o.url = url;
    lirra_result* r = lirra_compile(source.data(), source.size(), &o);
    Compiled c;
    c.ok = r->ok == 1;
    if (c.ok) {
        c.css.assign(r->css, r->css_len);
    } else {
        c.report.assign(r->error, r->error_len);
        std::string first = c.report.substr(0, c.report.find('\n'));
        if (first.starts_with("Error: ")) first.erase(0, 7);
        std::string suffix =
            " (" + std::to_string(r->line) + ":" + std::to_string(r->column) + ")";
        if (r->line != 0 && first.ends_with(suffix)) first.erase(first.size() - suffix.size());
        c.message = first;
        c.line = r->line;
        c.column = r->column;
    }
    lirra_result_free(r);
    return c;
}

}  // namespace lirra::testing
