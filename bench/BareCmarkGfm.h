#pragma once
// Bare cmark-gfm with the save benches' extensions and default options: the floor their
// figures are set beside: the length of the HTML made, or the HTML itself.
#include <QByteArray>
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>
#include <cstdlib>
#include <cstring>

// Renders the text and hands the HTML (a C string, or null) to `use`, whose answer it gives.
template <class Use>
auto saveBenchWithBareCmarkGfmHtml(const QByteArray& text, Use use) {
    cmark_gfm_core_extensions_ensure_registered();
    cmark_parser* parser = cmark_parser_new(CMARK_OPT_DEFAULT);
    for (const char* name : {"table", "strikethrough", "autolink", "tagfilter", "tasklist"})
        if (cmark_syntax_extension* ext = cmark_find_syntax_extension(name))
            cmark_parser_attach_syntax_extension(parser, ext);
    cmark_parser_feed(parser, text.constData(), size_t(text.size()));
    cmark_node* doc = cmark_parser_finish(parser);
    char* html = cmark_render_html(doc, CMARK_OPT_DEFAULT, cmark_parser_get_syntax_extensions(parser));
    auto answer = use(static_cast<const char*>(html));
    free(html);
    cmark_node_free(doc);
    cmark_parser_free(parser);
    return answer;
}

inline size_t saveBenchBareCmarkGfm(const QByteArray& text) {
    return saveBenchWithBareCmarkGfmHtml(text, [](const char* html) { return html ? std::strlen(html) : size_t(0); });
}

// The HTML itself, for a page of it.
inline QByteArray saveBenchBareCmarkGfmHtml(const QByteArray& text) {
    return saveBenchWithBareCmarkGfmHtml(text, [](const char* html) { return QByteArray(html ? html : ""); });
}
