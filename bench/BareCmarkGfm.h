#pragma once
// Bare cmark-gfm with the save benches' extensions and default options: the floor their
// figures are set beside. Gives the length of the HTML made.
#include <QByteArray>
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>
#include <cstdlib>
#include <cstring>

inline size_t saveBenchBareCmarkGfm(const QByteArray& text) {
    cmark_gfm_core_extensions_ensure_registered();
    cmark_parser* parser = cmark_parser_new(CMARK_OPT_DEFAULT);
    for (const char* name : {"table", "strikethrough", "autolink", "tagfilter", "tasklist"})
        if (cmark_syntax_extension* ext = cmark_find_syntax_extension(name))
            cmark_parser_attach_syntax_extension(parser, ext);
    cmark_parser_feed(parser, text.constData(), size_t(text.size()));
    cmark_node* doc = cmark_parser_finish(parser);
    char* html = cmark_render_html(doc, CMARK_OPT_DEFAULT, cmark_parser_get_syntax_extensions(parser));
    const size_t length = html ? std::strlen(html) : 0;
    free(html);
    cmark_node_free(doc);
    cmark_parser_free(parser);
    return length;
}
