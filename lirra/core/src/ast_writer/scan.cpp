#include "ast_writer/scan.h"

#include "arena/arena.h"

namespace lirra::ast_writer {
namespace {

bool is_plain_css_url(std::string_view url) {
    return url.ends_with(".css") || url.starts_with("http://") || url.starts_with("https://") ||
           url.starts_with("//");
}

}  // namespace

void walk_statements(std::span<const ast::Statement> statements, std::vector<Finding>& findings) {
    using K = ast::StatementKind;
    using S = ast::Statement;
    if (util::stack_limit_reached()) return;
    for (const S& st : statements) {
        switch (st.kind()) {
            case K::ImportRule:
                for (const ast::ImportTarget& t : st.get<S::ImportRule>().targets)
                    if (const auto* d = std::get_if<ast::import_target::Dynamic>(&t))
                        if (!is_plain_css_url(d->url))
                            findings.push_back(
                                {Finding::Kind::Import, {d->line, d->column, d->url.size() + 2}});
                break;
            case K::StyleRule:
                walk_statements(st.get<S::StyleRule>().children, findings);
                break;
            case K::IfRule:
                for (const ast::IfClause& clause : st.get<S::IfRule>().clauses)
                    walk_statements(clause.body, findings);
                break;
            case K::ForRule:
                walk_statements(st.get<S::ForRule>().body, findings);
                break;
            case K::EachRule:
                walk_statements(st.get<S::EachRule>().body, findings);
                break;
            case K::WhileRule:
                walk_statements(st.get<S::WhileRule>().body, findings);
                break;
            case K::FunctionRule:
                walk_statements(st.get<S::FunctionRule>().declaration->body, findings);
                break;
            case K::MixinRule:
                walk_statements(st.get<S::MixinRule>().declaration->body, findings);
                break;
            case K::IncludeRule: {
                const auto& r = st.get<S::IncludeRule>();
                if (r.content) walk_statements(r.content->statements, findings);
                break;
            }
            case K::AtRule: {
                const auto& r = st.get<S::AtRule>();
                if (r.children) walk_statements(*r.children, findings);
                break;
            }
            case K::InterpolatedAtRule: {
                const auto& r = st.get<S::InterpolatedAtRule>();
                if (r.children) walk_statements(*r.children, findings);
                break;
            }
            case K::MediaRule:
                walk_statements(st.get<S::MediaRule>().children, findings);
                break;
            case K::SupportsRule:
                walk_statements(st.get<S::SupportsRule>().children, findings);
                break;
            case K::AtRootRule:
                walk_statements(st.get<S::AtRootRule>().children, findings);
                break;
            case K::KeyframesRule:
                walk_statements(st.get<S::KeyframesRule>().children, findings);
                break;
            default:
                break;
        }
    }
}

}  // namespace lirra::ast_writer
