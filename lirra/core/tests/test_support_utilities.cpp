#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <numbers>
#include <set>
#include <string>
#include <vector>
#include <algorithm>
#include <tuple>
#include <utility>

#include "pathstyle/pathstyle.h"
#include "query/query_text.h"
#include "scanner/scanner.h"
#include "selector/list_text.h"
#include "selector/normalize.h"
#include "util/name_table.h"
#include "util/result.h"
#include "util/run_arena.h"
#include "util/text.h"
#include "value/predicates.h"

using namespace lirra;

namespace {

TEST(NameHash, ExactValues) {
    EXPECT_EQ(util::name_hash(""), 0x2b44f56ffae88a6bULL);
    EXPECT_EQ(util::name_hash("abc"), 0x32061e1b06958893ULL);
    // 15 bytes: one word, then 4-, 2- and 1-byte chunks; 16 bytes: two words.
    auto manual = [](std::string_view s, std::initializer_list<std::pair<size_t, size_t>> chunks) {
        uint64_t h = 0;
        for (auto [at, width] : chunks) {
            uint64_t w = 0;
            for (size_t i = 0; i < width; ++i)
                w |= uint64_t{static_cast<unsigned char>(s[at + i])} << (8 * i);
            h = util::name_hash_mix(h, w);
        }
        return util::name_hash_mix(h, 0xFF);
    };
    std::string fifteen = "abcdefghijklmno";
    EXPECT_EQ(util::name_hash(fifteen), manual(fifteen, {{0, 8}, {8, 4}, {12, 2}, {14, 1}}));
    std::string sixteen = "abcdefghijklmnop";
    EXPECT_EQ(util::name_hash(sixteen), manual(sixteen, {{0, 8}, {8, 8}}));
}

// Names compare as their bytes at every length around the word sizes the comparison loads,
// whichever byte differs, also when the bytes lie at an odd offset.
TEST(NameHash, SameNameComparesEveryByte) {
    const std::string text = "x0123456789abcdefghijklmnopqrstu";
    for (size_t n = 0; n <= 20; ++n) {
        const std::string_view a(text.data() + 1, n);
        std::string copy(a);
        EXPECT_TRUE(util::same_name(a, copy)) << n;
        EXPECT_FALSE(util::same_name(a, std::string_view(text.data() + 1, n + 1))) << n;
        for (size_t at = 0; at < n; ++at) {
            std::string other = copy;
            other[at] = static_cast<char>(other[at] ^ 0x20);
            EXPECT_FALSE(util::same_name(a, other)) << n << " " << at;
            EXPECT_FALSE(util::NameEqual{}(other, a)) << n << " " << at;
        }
    }
}

// The thread's text memory stays within its entries and bytes: it starts over when either would
// be passed, and a text larger than the whole allowance is never kept.
TEST(TextMemory, StaysWithinItsAllowance) {
    util::TextMemory<std::string> by_count(2, 100);
    by_count.remember("a", "1", 1);
    by_count.remember("b", "2", 1);
    ASSERT_NE(by_count.find("a"), nullptr);
    EXPECT_EQ(*by_count.find("b"), "2");
    by_count.remember("c", "3", 1);
    EXPECT_EQ(by_count.find("a"), nullptr);
    EXPECT_EQ(by_count.find("b"), nullptr);
    EXPECT_EQ(*by_count.find("c"), "3");

    util::TextMemory<bool> by_bytes(100, 10);
    by_bytes.remember("12345", true);
    by_bytes.remember("6789", true);
    EXPECT_NE(by_bytes.find("12345"), nullptr);
    by_bytes.remember("xy", false);  // 11 bytes in all: starts over
    EXPECT_EQ(by_bytes.find("12345"), nullptr);
    ASSERT_NE(by_bytes.find("xy"), nullptr);
    EXPECT_FALSE(*by_bytes.find("xy"));
    by_bytes.remember("longer than ten", true);
    EXPECT_EQ(by_bytes.find("longer than ten"), nullptr);
    EXPECT_NE(by_bytes.find("xy"), nullptr);
}

// Thousands of texts: every one is found with its own answer through the table's growth, an
// answer found early stays where it was, and a text remembered again keeps its first answer.
TEST(TextMemory, FindsEveryTextThroughItsGrowth) {
    util::TextMemory<std::string> memory(100000, size_t{1} << 24);
    memory.remember("first", "one", 3);
    const std::string* early = memory.find("first");
    ASSERT_NE(early, nullptr);
    for (int i = 0; i < 5000; ++i)
        memory.remember(".rule-" + std::to_string(i), std::to_string(i * 7), 8);
    memory.remember("first", "two", 3);
    EXPECT_EQ(memory.find("first"), early);
    EXPECT_EQ(*early, "one");
    for (int i = 0; i < 5000; ++i) {
        const std::string* kept = memory.find(".rule-" + std::to_string(i));
        ASSERT_NE(kept, nullptr) << i;
        EXPECT_EQ(*kept, std::to_string(i * 7)) << i;
    }
    EXPECT_EQ(memory.find(".rule-5000"), nullptr);
    EXPECT_EQ(memory.find(""), nullptr);
    memory.remember("", "empty", 5);
    ASSERT_NE(memory.find(""), nullptr);
    EXPECT_EQ(*memory.find(""), "empty");
}

TEST(NameTable, Operations) {
    util::NameTable<int> t;
    EXPECT_EQ(t.find(""), nullptr);
    EXPECT_FALSE(t.insert("my-var", 1));
    EXPECT_FALSE(t.contains("my_var"));  // no folding at this level
    EXPECT_EQ(t.insert("my-var", 2), 1);
    EXPECT_EQ(t.size(), 1u);
    t.set("other", 5);
    t.set("other", 6);
    EXPECT_EQ(*t.find("other"), 6);
    EXPECT_EQ(t.size(), 2u);
    EXPECT_FALSE(t.remove("absent"));
    EXPECT_EQ(t.size(), 2u);
    t.entry("list") += 3;
    EXPECT_EQ(*t.find("list"), 3);
    util::NameTable<int> copy = t.clone();
    copy.set("other", 9);
    EXPECT_EQ(*t.find("other"), 6);
    EXPECT_EQ(t.names().size(), 3u);
    t.insert("", 0);
    EXPECT_TRUE(t.contains(""));

    util::NameSet s;
    EXPECT_FALSE(s.insert("a"));
    EXPECT_TRUE(s.insert("a"));
    EXPECT_TRUE(s.insert_copy("a"));
    util::NameSet other;
    other.insert("b");
    s.extend(other);
    EXPECT_TRUE(s.contains("b"));
}

// A scope table, with and without its short array, against a name table given the same
// operations: the same answers after every step (also through lookups that start from a slot
// hint, stale or not), and the same walk where no array is used.
TEST(ScopeTable, AgreesWithNameTable) {
    // Steps: "+name=v" set, "!name=v" insert, "&name" entry() += 1, "-name" remove,
    // "*name=v" add a name known to be absent, "^name=v" set through the name's kept hint,
    // "#name=v" the same with the name's hash kept as a node keeps it, "c" clear keeping
    // nodes, "C" clear, "=" compare a copy.
    const std::vector<std::vector<std::string>> scripts = {
        {"+a=1", "+b=2", "+a=3", "-a", "+a=4", "=", "&b", "&z"},
        {"+$x=1", "!$x=2", "-$x", "-$x", "!$x=5", "c", "+$x=6", "-nothing"},
        // Past the array's 16 names, then cleared and filled again (the texts' room kept).
        {"+n0=0", "+n1=1", "+n2=2", "+n3=3", "+n4=4", "+n5=5", "+n6=6", "+n7=7", "+n8=8",
         "+n9=9", "+n10=10", "+n11=11", "+n12=12", "+n13=13", "+n14=14", "+n15=15", "+n16=16",
         "+n17=17", "-n3", "-n16", "+n3=33", "=", "c", "+n17=1", "+n0=2", "C", "+n1=3"},
        {"-a", "+a=1", "-a", "+b=2", "-b", "+a=3", "+b=4", "&a", "=", "c", "c", "+=7", "-"},
        {"+long-name-past-the-small-string-room=1", "c", "+s=2", "c",
         "+another-long-name-past-the-small-string-room=3", "=", "-s"},
        // Names of one length and first and last bytes (one bit), slots refilled in another
        // order, names removed and added again where a hint still points.
        {"*ab=1", "*axb=2", "*ayb=3", "*a=4", "-axb", "*azb=5", "c", "*azb=6", "*ayb=7", "*ab=8",
         "+axb=9", "-ab", "*ab=10", "=", "C", "*b=1", "+ab=2", "-b", "-ab", "*ab=3"},
        // The same through kept hints that point at slots now holding other names.
        {"^ab=1", "^axb=2", "^ab=3", "^ayb=4", "c", "^ayb=5", "^ab=6", "^axb=7", "-ab", "^ab=8",
         "^axb=9", "=", "C", "^a=1", "^ab=2", "^a=3"},
        // Hashed sets, through the array and past it (the table's own insertion order kept).
        {"#ab=1", "#axb=2", "^ab=3", "#n0=0", "#n1=1", "#n2=2", "#n3=3", "#n4=4", "#n5=5",
         "#n6=6", "#n7=7", "#n8=8", "#n9=9", "#n10=10", "#n11=11", "#n12=12", "#n13=13",
         "#n14=14", "+n15=15", "#n16=16", "#n3=-3", "-n16", "#n16=6", "=", "c", "#n17=1",
         "C", "#ab=2"},
        // Slots refilled with names of every length a slot keeps in place (and one past it),
        // after names of other lengths; names alike but for a middle byte share their bit.
        {"*p=1", "*pq=2", "*pqr=3", "*pqrs=4", "*pqrst=5", "*abcdefgh=6", "*abcdefghijkl=7",
         "*abcdefghijklmnop=8", "*abcdefghijklmnopq=9", "c", "*abcdefghijklmnopq=1",
         "*abcdefghXjklmnop=2", "*abcdefXhijkl=3", "*abcdXfgh=4", "*pqXst=5", "*pXrs=6",
         "*pXr=7", "*X=8", "=", "c", "*pqrst=9", "*pqrs=10", "*abcdefghijklmnop=11", "*p=12",
         "*abcdefghijkl=13", "*pq=14", "*pqr=15", "*abcdefgh=16"},
        // Past the array through hints.
        {"^n0=0", "^n1=1", "^n2=2", "^n3=3", "^n4=4", "^n5=5", "^n6=6", "^n7=7", "^n8=8",
         "^n9=9", "^n10=10", "^n11=11", "^n12=12", "^n13=13", "^n14=14", "^n15=15", "^n16=16",
         "^n17=17", "^n16=-16", "^n2=-2", "=", "c", "^n17=1", "^n0=2"},
    };
    std::set<std::string> probes;
    for (const auto& script : scripts)
        for (const std::string& step : script)
            if (step.size() > 1) probes.insert(step.substr(1, step.find('=', 1) - 1));
    auto entries = [](const util::ScopeTable<int>& t) {
        std::vector<std::pair<std::string, int>> out;
        t.for_each([&](std::string_view n, int v) { out.emplace_back(n, v); });
        return out;
    };
    for (size_t i = 0; i < scripts.size(); ++i) {
        util::NameTable<int> model;
        util::ScopeTable<int> plain;
        util::ScopeTable<int> short_array;
        short_array.use_short_array();
        std::map<std::string, uint32_t> kept_hints;  // carried from step to step, as nodes do
        for (const std::string& step : scripts[i]) {
            SCOPED_TRACE("script " + std::to_string(i) + " step " + step);
            const size_t eq = step.find('=', 1);
            const std::string name = step.substr(1, eq == std::string::npos ? eq : eq - 1);
            const int v = eq == std::string::npos ? 0 : std::stoi(step.substr(eq + 1));
            std::vector<util::ScopeTable<int>*> tables = {&plain, &short_array};
            switch (step[0]) {
                case '+':
                    model.set(name, v);
                    for (auto* t : tables) t->set(name, v);
                    break;
                case '!': {
                    const std::optional<int> was = model.insert(name, v);
                    for (auto* t : tables) EXPECT_EQ(t->insert(name, v), was);
                    break;
                }
                case '&':
                    model.entry(name) += 1;
                    for (auto* t : tables) t->entry(name) += 1;
                    break;
                case '-': {
                    const std::optional<int> was = model.remove(name);
                    for (auto* t : tables) EXPECT_EQ(t->remove(name), was);
                    break;
                }
                case '*':
                    ASSERT_FALSE(model.contains(name));
                    model.set(name, v);
                    for (auto* t : tables) {
                        uint32_t hint = kept_hints[name];
                        t->add_absent(name, util::ScopeTable<int>::name_bit(name), hint, int(v));
                    }
                    break;
                case '^':
                    model.set(name, v);
                    for (auto* t : tables) {
                        uint32_t hint = kept_hints[name];
                        EXPECT_EQ(t->set_hinted(name, util::ScopeTable<int>::name_bit(name), hint,
                                                int(v)),
                                  v);
                    }
                    break;
                case '#':
                    model.set(name, v);
                    for (auto* t : tables) {
                        uint32_t hint = kept_hints[name];
                        uint64_t kept = 0;
                        uint64_t hash = 0;
                        const uint64_t bit = util::ScopeTable<int>::kept_name_bit(name, kept, hash);
                        ASSERT_EQ(hash, util::name_hash(name));
                        ASSERT_EQ(bit, util::ScopeTable<int>::name_bit(name));
                        ASSERT_EQ(kept, bit);
                        // Made once: read back as kept.
                        ASSERT_EQ(util::ScopeTable<int>::kept_name_bit(name, kept, hash), bit);
                        EXPECT_EQ(t->set_hinted(name, bit, hint, hash, int(v)), v);
                    }
                    break;
                case 'c':
                    model.clear_keeping_nodes();
                    for (auto* t : tables) t->clear_keeping_nodes();
                    break;
                case 'C':
                    model.clear();
                    for (auto* t : tables) t->clear();
                    break;
                case '=': {
                    util::ScopeTable<int> copy = short_array;
                    EXPECT_EQ(entries(copy), entries(short_array));
                    break;
                }
            }
            std::vector<std::pair<std::string, int>> walked;
            for (const auto& [k, value] : model) walked.emplace_back(k, value);
            EXPECT_EQ(entries(plain), walked);
            auto sorted = entries(short_array);
            std::sort(sorted.begin(), sorted.end());
            std::sort(walked.begin(), walked.end());
            EXPECT_EQ(sorted, walked);
            for (const std::string& probe : probes) {
                const int* want = model.find(probe);
                for (auto* t : tables) {
                    ASSERT_EQ(t->find(probe) != nullptr, want != nullptr) << probe;
                    if (want) {
                        EXPECT_EQ(*t->find(probe), *want) << probe;
                    }
                    for (uint32_t hint : {0u, 1u, 2u, 3u, 15u, 16u, 40u}) {
                        const int* hinted = t->find_hinted(probe, hint);
                        ASSERT_EQ(hinted != nullptr, want != nullptr) << probe << " " << hint;
                        if (want) {
                            EXPECT_EQ(*hinted, *want) << probe << " " << hint;
                        }
                    }
                    const int* hinted = t->find_hinted(probe, kept_hints[probe]);
                    ASSERT_EQ(hinted != nullptr, want != nullptr) << probe;
                    if (want) {
                        EXPECT_EQ(*hinted, *want) << probe;
                    }
                    const int* by_hash = t->find_hinted(probe, util::ScopeTable<int>::name_bit(probe),
                                                        kept_hints[probe], util::name_hash(probe));
                    ASSERT_EQ(by_hash, t->find(probe)) << probe;
                }
            }
            for (auto* t : tables) EXPECT_EQ(t->size(), model.size());
        }
    }
}

// A value stays where it is while the table takes other names, past the array too.
TEST(ScopeTable, ValuesStayWhereTheyAre) {
    util::ScopeTable<std::string> t;
    t.use_short_array();
    t.set("first", "one");
    const std::string* first = t.find("first");
    std::vector<const std::string*> later;
    for (int i = 0; i < 40; ++i) {
        t.set("name" + std::to_string(i), std::to_string(i));
        later.push_back(t.find("name" + std::to_string(i)));
    }
    t.remove("name3");
    EXPECT_EQ(t.find("first"), first);
    EXPECT_EQ(*first, "one");
    for (int i = 0; i < 40; ++i)
        if (i != 3) {
            EXPECT_EQ(t.find("name" + std::to_string(i)), later[i]) << i;
        }
}

// Copies and moves of a table using the array, each then filled past the array's 16 names.
TEST(ScopeTable, CopiedAndMovedTablesTakeMoreNames) {
    auto fill = [](util::ScopeTable<int>& t, const std::string& stem, int from) {
        for (int i = from; i < 20; ++i) t.set(stem + std::to_string(i), i);
    };
    auto holds = [](const util::ScopeTable<int>& t, const std::string& stem, int n) {
        if (t.size() != static_cast<size_t>(n)) return false;
        for (int i = 0; i < n; ++i) {
            const int* v = t.find(stem + std::to_string(i));
            if (!v || *v != i) return false;
        }
        return true;
    };
    util::ScopeTable<int> original;
    original.use_short_array();
    for (int i = 0; i < 3; ++i) original.set("v" + std::to_string(i), i);
    util::ScopeTable<int> copy = original;
    fill(copy, "v", 3);
    EXPECT_TRUE(holds(copy, "v", 20));
    EXPECT_TRUE(holds(original, "v", 3));
    util::ScopeTable<int> moved = std::move(original);
    fill(moved, "v", 3);
    EXPECT_TRUE(holds(moved, "v", 20));
    // The table moved from is empty and takes names again.
    EXPECT_TRUE(holds(original, "v", 0));  // NOLINT(bugprone-use-after-move)
    fill(original, "w", 0);
    EXPECT_TRUE(holds(original, "w", 20));
    original.use_short_array();  // not empty: stays as it is
    EXPECT_TRUE(holds(original, "w", 20));
    original.clear();
    original.use_short_array();
    fill(original, "x", 0);
    EXPECT_TRUE(holds(original, "x", 20));
}

// A Result keeps what it holds, value or error, through every copy, move and assignment, also
// when an assignment changes which of the two it holds. The texts are longer than a string's
// inline buffer so that a lost or doubly freed one shows.
TEST(ResultState, SurvivesCopiesMovesAndAssignments) {
    const std::string value(40, 'v');
    const std::string other(40, 'o');
    auto error = [](char c) {
        CompileError e = diag::error_at(std::string(40, c), SourceSpan{3, 7, 2});
        e.rendered = std::string(50, 'r');
        return e;
    };
    auto expect_error = [](const Result<std::string>& r) {
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().message, std::string(40, 'e'));
        EXPECT_EQ(r.error().rendered, std::string(50, 'r'));
        EXPECT_EQ(r.error().span(), (SourceSpan{3, 7, 2}));
    };
    // The targets of the assignments hold other texts than the source.
    auto make = [&](bool failed, const std::string& v) {
        return failed ? Result<std::string>(error(v == value ? 'e' : 'x'))
                      : Result<std::string>(v);
    };
    for (bool failed : {false, true}) {
        auto expect = [&](const Result<std::string>& r) {
            if (failed) {
                expect_error(r);
            } else {
                ASSERT_TRUE(r.ok());
                EXPECT_EQ(r.value(), value);
            }
        };
        SCOPED_TRACE(failed ? "error" : "value");
        Result<std::string> source = make(failed, value);
        Result<std::string> copied(source);
        expect(copied);
        expect(source);
        Result<std::string> moved(std::move(copied));
        expect(moved);
        for (bool target_failed : {false, true}) {
            SCOPED_TRACE(target_failed ? "onto an error" : "onto a value");
            Result<std::string> copy_assigned = make(target_failed, other);
            copy_assigned = source;
            expect(copy_assigned);
            expect(source);
            Result<std::string> move_assigned = make(target_failed, other);
            move_assigned = Result<std::string>(source);
            expect(move_assigned);
        }
        if (failed) {
            CompileError taken = std::move(source).error();
            EXPECT_EQ(taken.message, std::string(40, 'e'));
        }
    }
}

TEST(TextRoutines, TrimsAndSplits) {
    EXPECT_EQ(util::trim_whitespace("\xC2\xA0"
                                    "a\xE3\x80\x80"),
              "a");
    EXPECT_EQ(util::trim_ascii_whitespace("\xC2\xA0"
                                          "a\xE3\x80\x80"),
              "\xC2\xA0"
              "a\xE3\x80\x80");
    EXPECT_EQ(util::trim_ascii_whitespace(" \va\v "), "\va\v");
    EXPECT_EQ(util::trim_end_chars("ab \t\n", ' ', '\t', '\n'), "ab");
    EXPECT_EQ(util::trim_end_chars("a\nb \t\n", ' ', '\t', '\n'), "a\nb");
    EXPECT_FALSE(util::split_once_of("2n+1of a"));
    EXPECT_FALSE(util::split_once_of("2n+1\tof a"));
    auto r = util::split_once_of("2n+1 of a");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->first, 4u);
    EXPECT_EQ(r->second, 4u);
    EXPECT_EQ(util::reverse_string("ab\xC3\xA9"),
              "\xC3\xA9"
              "ba");
    EXPECT_EQ(util::str_replace_with_char("a\r\nb\r\n", "\r\n", '\n'), "a\nb\n");
    EXPECT_EQ(util::str_replace_with_char("a\rb", "\r\n", '\n'), "a\rb");
    EXPECT_EQ(util::underscores_to_hyphens("map_get"), "map-get");

    util::WhitespaceWords words("  \"SCREEN\"\t\tand\v(x)  ");
    EXPECT_EQ(words.next(), "screen");
    EXPECT_EQ(words.next(), "and\v(x)");
    EXPECT_FALSE(words.next());
}

// Trimming passes ASCII bytes without decoding them; it must cut where trimming code point by
// code point does.
TEST(TextRoutines, TrimmingMatchesCodePointTrimming) {
    // Where trimming each end code point by code point stops: the first kept byte and the end.
    auto by_code_points = [](std::string_view text) {
        std::vector<std::pair<size_t, bool>> points;  // each code point's start, white or not
        for (size_t pos = 0; pos < text.size();) {
            const size_t at = pos;
            points.emplace_back(at, util::is_unicode_whitespace(*util::next_char(text, pos)));
        }
        size_t b = 0, e = points.size();
        while (b < points.size() && points[b].second) ++b;
        while (e > 0 && points[e - 1].second) --e;
        return std::pair<size_t, size_t>{b < points.size() ? points[b].first : text.size(),
                                         e < points.size() ? points[e].first : text.size()};
    };
    const std::string_view texts[] = {
        "", " ", "a", "  a b  ", "\t\n\r\f\va\v", "\x0b\x0c", "\xC2\xA0" "a\xE3\x80\x80",
        " \xC2\xA0 a \xE2\x80\x8A ", "\xC2\x85x\xC2\x85", "\xE2\x80\xA8\xE2\x80\xA9",
        "\xC3\xA9 ", " \xC3\xA9", "a\x1f", "\x1f" "a", "\xE3\x80\x80", " \xE2\x81\x9F\t",
        "a \xC2", " \xE2\x80\x80x",
    };
    for (std::string_view t : texts) {
        const auto [from, to] = by_code_points(t);
        EXPECT_EQ(util::trim_start_whitespace(t), t.substr(from)) << t;
        EXPECT_EQ(util::trim_end_whitespace(t), t.substr(0, to)) << t;
        EXPECT_EQ(util::trim_whitespace(t), from < to ? t.substr(from, to - from) : "") << t;
    }
}

TEST(TextRoutines, CodePointsAndRanges) {
    EXPECT_EQ(util::count_chars("a\xC3\xA9\xF0\x9F\x98\x80"), 3u);
    EXPECT_EQ(util::collect_chars("a\xC3\xA9").size(), 2u);
    EXPECT_EQ(util::string_from_chars(util::collect_chars("x\xE2\x82\xAC")), "x\xE2\x82\xAC");
    EXPECT_TRUE(util::is_valid_utf8("a\xC3\xA9"));
    EXPECT_FALSE(util::is_valid_utf8("\xC3"));
    EXPECT_FALSE(util::is_valid_utf8("\xED\xA0\x80"));  // surrogate
    EXPECT_FALSE(util::is_valid_utf8("\xC0\xAF"));      // overlong
    EXPECT_EQ(util::str_find_range("ab\ncd\xC3\xA9x", 2, 4), 7u);
    EXPECT_EQ(util::str_find_range("ab\ncd", 2, 99), 5u);
    EXPECT_FALSE(util::str_find_range("ab", 2, 1));
    EXPECT_FALSE(util::str_find_range("ab", 0, 1));
}

TEST(Scanner, PositionsAndLengths) {
    Scanner s = Scanner::from_source("\r\nx");
    scanner::advance(s);
    EXPECT_EQ(s.line, 1u);
    EXPECT_EQ(s.column, 2u);
    scanner::advance(s);
    EXPECT_EQ(s.line, 2u);
    EXPECT_EQ(s.column, 1u);

    Scanner e = Scanner::from_source("\xC3\xA9");
    EXPECT_FALSE(e.ascii_only);
    scanner::advance(e);
    EXPECT_EQ(scanner::byte_length_since(e, 0), 2u);

    Scanner a = Scanner::from_source("a \xE3\x80\x80");
    a.position = 3;
    EXPECT_EQ(scanner::trimmed_end(a, 0), 1u);
    Scanner blank = Scanner::from_source("  ");
    blank.position = 2;
    EXPECT_EQ(scanner::trimmed_end(blank, 0), 0u);
    Scanner bom = Scanner::from_source("\xEF\xBB\xBFz");
    EXPECT_EQ(bom.chars.size(), 1u);
    EXPECT_TRUE(bom.ascii_only);
}

TEST(PathStyle, RootsAndComponents) {
    EXPECT_EQ(pathstyle::strip_verbatim_prefix("\\\\?\\C:\\"), "C:");
    EXPECT_EQ(pathstyle::strip_verbatim_prefix("C:\\"), "C:");
    EXPECT_EQ(pathstyle::strip_verbatim_prefix("\\\\?\\C:\\x"), "\\\\?\\C:\\x");
    EXPECT_EQ(pathstyle::strip_verbatim_prefix("\\"), "\\");
    auto parts = pathstyle::split_components("/a//b/", false);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0], "a");
    EXPECT_EQ(parts[1], "b");
}

TEST(PathStyle, PathsEqual) {
    using pathstyle::Style;
    EXPECT_TRUE(pathstyle::paths_equal(Style::Windows, "C:/A/b", "c:\\a\\B"));
    EXPECT_FALSE(pathstyle::paths_equal(Style::Windows, "C:/A/b", "C:/A/bc"));
    EXPECT_FALSE(pathstyle::paths_equal(Style::Posix, "/A", "/a"));
    EXPECT_TRUE(pathstyle::paths_equal(Style::Posix, "/a", "/a"));
    EXPECT_EQ(pathstyle::url_to_path_text(Style::Posix, "file:///a%FF"), "/a\xEF\xBF\xBD");
}

TEST(PathStyle, RelativePaths) {
    using pathstyle::Style;
    EXPECT_EQ(pathstyle::url_to_path(Style::Posix, "file:///a/b%20c.scss"), "/a/b c.scss");
    EXPECT_EQ(pathstyle::url_to_path(Style::Posix, "file://localhost/a"), "/a");
    EXPECT_FALSE(pathstyle::url_to_path(Style::Posix, "file://host/a"));
    EXPECT_FALSE(pathstyle::url_to_path(Style::Posix, "file://"));
    EXPECT_EQ(pathstyle::percent_decode("a%zz"), "a%zz");
    EXPECT_EQ(pathstyle::percent_decode("a%4"), "a%4");
    EXPECT_EQ(pathstyle::url_to_path(Style::Windows, "file:///C:/x/y.scss"), "C:\\x\\y.scss");
    EXPECT_EQ(pathstyle::url_to_path(Style::Windows, "file://server/share/z"),
              "\\\\server\\share\\z");
    std::string_view base = "/home/u";
    EXPECT_EQ(pathstyle::relative_path(Style::Posix, "/home/u/s/a.scss", base), "s/a.scss");
    EXPECT_EQ(pathstyle::relative_path(Style::Posix, "/home/u", base), ".");
    EXPECT_EQ(pathstyle::relative_path(Style::Posix, "/home/v/a.scss", base), "../v/a.scss");
    EXPECT_EQ(pathstyle::relative_path(Style::Posix, "/a", base), "/a");
    EXPECT_FALSE(pathstyle::relative_path(Style::Posix, "sass:math", base));
    EXPECT_FALSE(pathstyle::relative_path(Style::Posix, "rel/a.scss", base));
    EXPECT_EQ(pathstyle::relative_path(Style::Windows, "C:\\Users\\A\\x.scss",
                                       std::string_view("c:\\users\\a")),
              "x.scss");
    EXPECT_EQ(pathstyle::relative_path(Style::Windows, "D:\\x", std::string_view("C:\\")), "D:\\x");
}

TEST(PathStyle, WindowsFormOfUrlsAndPaths) {
    const std::pair<const char*, bool> cases[] = {
        {"file:///C:/x.scss", true},
        {"file:///c%3A/x.scss", true},
        {"file:///Users/x.scss", false},
        {"file://server/share", true},
        {"file://localhost/C:/x", false},
        {"file://localhost", false},
        {"file://", false},
        {"C:\\x.scss", true},
        {"c:x", true},
        {"\\\\server\\share", true},
        {"\\x", false},
        {"/tmp/x.scss", false},
        {"x.scss", false},
        {"C", false},
        {"", false},
    };
    for (const auto& [text, windows] : cases)
        EXPECT_EQ(pathstyle::is_windows_style(text), windows) << text;
    // The form of the URL decides how it is shown, whatever the base.
    EXPECT_EQ(pathstyle::relative_path(pathstyle::Style::Windows, "file:///C:/a/x.scss",
                                       std::string_view("C:\\a")),
              "x.scss");
}

TEST(Predicates, ValueDecisions) {
    using namespace lirra::value;
    Value pi = util::eq_filter_next(make_string("PI", false));
    ASSERT_EQ(pi.kind(), ValueKind::Number);
    EXPECT_DOUBLE_EQ(pi.get<Number>().value, std::numbers::pi);
    EXPECT_EQ(util::eq_filter_next(make_string("pi", true)).kind(), ValueKind::String);

    EXPECT_FALSE(selector::value_to_selector_text(make_list({}, ListSeparator::Space)));
    EXPECT_FALSE(selector::value_to_selector_text(
        make_list({make_string("a", false), make_string("b", false)}, ListSeparator::Comma)));
    EXPECT_FALSE(selector::value_to_selector_text(
        make_list({make_string("a", false), number_with_unit("", 1)}, ListSeparator::Space)));
    EXPECT_EQ(selector::value_to_selector_text(make_list(
                  {make_string("a", false), make_string("b", true)}, ListSeparator::Space)),
              "a b");

    Value none_caps = make_string("NONE", false);
    Value none_quoted = make_string("none", true);
    std::vector<Value> channels{none_quoted, none_caps};
    EXPECT_EQ(builtins::color::find_none_keyword(channels), &channels[1]);

    std::vector<Value> round_args{make_string("UP", false), number_with_unit("", 1)};
    EXPECT_EQ(eval::scan_calc_arguments(round_args), "up");
    EXPECT_FALSE(eval::scan_calc_arguments(std::span<const Value>(round_args).first(1)));
}

TEST(QueryText, MediaQueriesConditionsAndSelectors) {
    eval::MediaQuery q;
    q.modifier = "not";
    q.conditions = {"(color)"};
    EXPECT_EQ(eval::join_text_parts(q, false), "not (color)");
    eval::MediaQuery both;
    both.conditions = {"(a)", "(b)"};
    EXPECT_EQ(eval::join_text_parts(both, false), "(a) and (b)");
    EXPECT_EQ(eval::join_text_parts(both, true), "(a)and (b)");
    eval::MediaQuery typed;
    typed.type = "screen";
    typed.conditions = {"(a)"};
    typed.conjunction = 0;
    EXPECT_EQ(eval::join_text_parts(typed, true), "screen and (a)");

    auto raw = [](const char* t) {
        return std::make_shared<eval::IfCondition>(eval::IfCondition{eval::IfRaw{t}});
    };
    eval::IfCondition cond{eval::IfOr{
        {std::make_shared<eval::IfCondition>(eval::IfCondition{eval::IfNot{raw("a")}}),
         std::make_shared<eval::IfCondition>(eval::IfCondition{eval::IfParen{raw("b")}})}}};
    EXPECT_EQ(ast_writer::write_supports_condition(cond), "not a or (b)");

    selector::SimpleSelector universal{selector::SimpleKind::Universal, "", "svg"};
    EXPECT_EQ(selector::simple_selector_to_string(universal), "svg|*");
    EXPECT_EQ(selector::simple_selector_to_string({selector::SimpleKind::Class, "a", std::nullopt}),
              ".a");
}

TEST(SelectorText, Normalisation) {
    auto norm = [](std::string_view s) {
        return selector::normalize_selector_text(util::collect_chars(s));
    };
    EXPECT_EQ(norm("a  >  b"), "a>b");
    EXPECT_EQ(norm("a +\n b ~ c d"), "a+b~c d");
    EXPECT_EQ(norm("a[title=\"x  >  y\"]"), "a[title=\"x  >  y\"]");
    EXPECT_EQ(norm(":is( a  >  b )"), ":is(a>b)");
}

// The finder answers "may name" exactly where a name follows a ".", "#" or "%" (or an escape is
// written), however many names share its first bytes: a few names compared in turn, and a
// longer list looked up by its first bytes, give the same answers.
TEST(SelectorText, TargetNameFinderAnswers) {
    const std::vector<std::string> few = {"col", "col-md", "c", "btn-group", "b2", "grid-column"};
    std::vector<std::string> many = few;
    for (const char* other : {"zq1", "zq2", "cq", "bq", "q", "x-", "col-q", "%q"})
        many.push_back(other);
    struct Case {
        std::string_view text;
        bool may;
    };
    const Case cases[] = {
        {".col", true},         {".col-md-4", true},    {".co", true},
        {".c", true},           {"#cx", true},          {"%grid-column", true},
        {"%grid-col", false},   {".btn", false},        {".btn-group > a", true},
        {".b", false},          {".b2", true},          {"a.b3 .b", false},
        {"col .x", false},      {"[title=btn-group]", false}, {"a\\62 tn", true},
        {".x.y.", false},       {"", false},            {":not(.grid-column)", true},
    };
    for (const std::vector<std::string>* names : {&few, &std::as_const(many)}) {
        const selector::TargetNameFinder finder(*names);
        for (const Case& c : cases)
            EXPECT_EQ(finder.may_name(c.text), c.may) << c.text << " of " << names->size();
    }
    const selector::TargetNameFinder indexed(many);
    EXPECT_TRUE(indexed.may_name(".qx"));
    EXPECT_TRUE(indexed.may_name("a .q"));
    EXPECT_TRUE(indexed.may_name(".zq2"));
    EXPECT_FALSE(indexed.may_name(".zq"));
    EXPECT_FALSE(indexed.may_name(".x"));

    // Without the one-byte name "c", a lone "c" at the end names nothing.
    const std::vector<std::string> longer = {"col", "cb"};
    const selector::TargetNameFinder without(longer);
    EXPECT_FALSE(without.may_name(".c"));
    EXPECT_FALSE(without.may_name(".ca"));
    EXPECT_FALSE(without.may_name(".co"));
    EXPECT_TRUE(without.may_name(".cb"));
    const std::vector<std::string> empty_name = {""};
    EXPECT_TRUE(selector::TargetNameFinder(empty_name).may_name("a.x"));
    EXPECT_FALSE(selector::TargetNameFinder(empty_name).may_name("a x"));
}

// Names sharing long beginnings (prefixes of one another, bytes above 0x7F, repeats): the indexed
// finder answers as comparing every name at every mark does.
TEST(SelectorText, IndexedTargetNameFinderMatchesComparingEveryName) {
    const std::vector<std::string> names = {
        "container", "container-fluid", "container-flex", "co", "col-md", "btn-sm", "btn-lg",
        "bs-tooltip-top", "bs-popover-top", "b", "bt", "\xc3\xa9t\xc3\xa9", "\xc3\xa9",
        "zz", "zz", "z-a", "z-\xff", "a1", "a10", "a100"};
    // With a mark given, names count only after it.
    auto naive = [&](std::string_view text, char only = 0) {
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\\') return true;
            if (text[i] != '.' && text[i] != '#' && text[i] != '%') continue;
            if (only != 0 && text[i] != only) continue;
            for (const std::string& n : names)
                if (text.substr(i + 1).starts_with(n)) return true;
        }
        return false;
    };
    const selector::TargetNameFinder finder(names);
    const selector::TargetNameFinder classes(names, '.'), ids(names, '#'), placeholders(names, '%');
    using Marked = std::pair<const selector::TargetNameFinder*, char>;
    const Marked kinds[] = {{&classes, '.'}, {&ids, '#'}, {&placeholders, '%'}};
    const std::string_view stems[] = {"container", "contain", "col", "co", "c", "btn", "bt", "bs-",
                                      "b", "\xc3\xa9", "\xc3", "z", "zz", "z-", "z-\xff", "a", "a1",
                                      "a10", "a1000", "q", ""};
    // Marks at every place around the sixteen-byte steps of the scan.
    for (size_t pad = 0; pad < 36; pad += 5)
        for (std::string_view stem : stems)
            for (std::string_view tail : {"", "-", "-fluid", "-md-4", "0", "x", " .q", "\xff"})
                for (char mark : {'.', '#', '%', ' ', '\\'}) {
                    const std::string text = std::string(pad, 'p') + " " + std::string(1, mark) +
                                             std::string(stem) + std::string(tail);
                    EXPECT_EQ(finder.may_name(text), naive(text)) << text;
                    EXPECT_EQ(finder.may_name_or_hold_percent(text),
                              naive(text) || text.find('%') != std::string::npos)
                        << text;
                    for (const auto& [kind, only] : kinds) {
                        EXPECT_EQ(kind->may_name(text), naive(text, only)) << only << text;
                        EXPECT_EQ(kind->may_name_or_hold_percent(text),
                                  naive(text, only) || text.find('%') != std::string::npos)
                            << only << text;
                    }
                }
    // A "%" anywhere counts for the second question, in the step scan and after it.
    for (size_t pad = 0; pad < 36; pad += 5)
        for (std::string_view tail : {"%", "(50%)", "[x=\"5%\"]", "% .q"}) {
            const std::string text = std::string(pad, 'p') + " .q" + std::string(tail);
            EXPECT_FALSE(finder.may_name(text)) << text;
            EXPECT_TRUE(finder.may_name_or_hold_percent(text)) << text;
            for (const auto& [kind, only] : kinds) {
                EXPECT_FALSE(kind->may_name(text)) << only << text;
                EXPECT_TRUE(kind->may_name_or_hold_percent(text)) << only << text;
            }
        }
}

// A short string is read in one step over its whole storage: what stands there past its end
// (a longer text it held before, a mark right after its last byte) names nothing, and a mark at
// any place of its own still counts.
TEST(SelectorText, TargetNameFinderReadsShortStringsToTheirEnd) {
    const std::vector<std::string> names = {"col"};
    const selector::TargetNameFinder any(names), classes(names, '.'), placeholders(names, '%');
    std::string shrunk = "ab.col %x \\ .col";
    shrunk.resize(2);
    std::string heap = "abc.col%\\ #col yyyyyyyyyyyyyyyy";  // on the heap, and kept there
    heap.resize(3);
    std::string ended = "p.col";
    ended.resize(1);
    for (const std::string* text : {&shrunk, &heap, &ended}) {
        EXPECT_FALSE(any.may_name(*text)) << *text;
        EXPECT_FALSE(any.may_name_or_hold_percent(*text)) << *text;
        EXPECT_FALSE(classes.may_name_or_hold_percent(*text)) << *text;
        EXPECT_FALSE(placeholders.may_name_or_hold_percent(*text)) << *text;
    }
    for (size_t at = 0; at + 4 <= 15; ++at) {
        const std::string text = std::string(at, 'p') + ".col" + std::string(15 - at - 4, 'q');
        EXPECT_TRUE(any.may_name(text)) << text;
        EXPECT_TRUE(classes.may_name(text)) << text;
        EXPECT_FALSE(placeholders.may_name(text)) << text;
        std::string percent = text;
        percent[at] = '%';
        EXPECT_TRUE(placeholders.may_name(percent)) << percent;
        EXPECT_TRUE(classes.may_name_or_hold_percent(percent)) << percent;
        EXPECT_FALSE(classes.may_name(percent)) << percent;
        std::string escaped = text;
        escaped[at] = '\\';
        EXPECT_TRUE(placeholders.may_name(escaped)) << escaped;
    }
}

}  // namespace

// Views of the copies stay good while many more names (short, past a block, larger than one)
// are copied, and after the arena moves.
// A large table is searched through an index of its entries: every answer, and the order of a
// walk, stay those of a `NameTable` through removals, copies, moves and clearing.
// Blocks of a run arena are aligned, disjoint and keep their bytes, whether they fit the chunk
// in use, need a new one or a chunk of their own; the latest block given back is taken again,
// and so is a small one of the same size; containers over the arena behave as over the heap.
TEST(RunArena, BlocksStayApartAndKeepTheirBytes) {
    for (int round = 0; round < 3; ++round) {  // later rounds reuse the thread's kept chunks
        util::RunArena arena;
        std::vector<std::pair<unsigned char*, size_t>> blocks;
        const size_t sizes[] = {1, 24, 7, 100000, 3000, 40000, 16, 31000, 5, 70000};
        for (int i = 0; i < 60; ++i) {
            const size_t n = sizes[i % std::size(sizes)];
            const size_t align = size_t{1} << (i % 5);
            auto* p = static_cast<unsigned char*>(arena.take(n, align));
            ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % align, 0u) << i;
            std::fill(p, p + n, static_cast<unsigned char>(i));
            blocks.emplace_back(p, n);
        }
        for (size_t i = 0; i < blocks.size(); ++i) {
            const auto [p, n] = blocks[i];
            EXPECT_TRUE(std::all_of(p, p + n, [&](unsigned char c) { return c == i; })) << i;
        }
        void* last = arena.take(48, 8);
        arena.give(last, 48);
        EXPECT_EQ(arena.take(48, 8), last);
        // Not the latest: a small block waits for the next of its size, a large one for the end.
        void* small = arena.take(48, 8);
        void* large = arena.take(5000, 8);
        arena.take(16, 8);
        arena.give(small, 48);
        arena.give(large, 5000);
        EXPECT_EQ(arena.take(40, 8), small);
        EXPECT_NE(arena.take(48, 8), small);
        EXPECT_NE(arena.take(5000, 8), large);
        // A block of bytes (no alignment asked) comes back as well.
        void* bytes = arena.take(3, 1);
        arena.take(1, 1);
        arena.give(bytes, 3);
        EXPECT_EQ(arena.take(3, 1), bytes);
        // An empty block takes no size class and leaves the others alone.
        void* empty = arena.take(0, 1);
        arena.give(empty, 0);
        void* kept = arena.take(48, 8);
        arena.take(16, 8);
        arena.give(kept, 48);
        EXPECT_EQ(arena.take(48, 8), kept);

        std::vector<std::string, util::RunAllocator<std::string>> texts{
            util::RunAllocator<std::string>(&arena)};
        for (int i = 0; i < 2000; ++i) texts.push_back(std::string(i % 40, 'a' + i % 26));
        for (int i = 0; i < 2000; ++i) ASSERT_EQ(texts[i], std::string(i % 40, 'a' + i % 26));
        texts = decltype(texts)();  // the heap's from here
        texts.push_back("after");
        EXPECT_EQ(texts.back(), "after");
    }
}

TEST(ArenaNameTable, LargeTableAgreesWithNameTable) {
    using Table = util::ArenaNameTable<int>;
    auto walk = [](const auto& t) {
        std::vector<std::pair<std::string, int>> out;
        for (const auto& [k, v] : t) out.emplace_back(std::string(k), v);
        return out;
    };
    auto name = [](int i) { return "variable-" + std::to_string(i) + std::string(i % 19, 'x'); };
    auto agree = [&](const Table& t, const util::NameTable<int>& model, int probes) {
        ASSERT_EQ(walk(t), walk(model));
        for (int i = 0; i < probes; ++i) {
            const std::string n = name(i);
            const int* want = model.find(n);
            const int* got = t.find(n);
            const int* hashed = t.find(util::HashedName{n, util::name_hash(n)});
            ASSERT_EQ(got, hashed) << n;
            ASSERT_EQ(got != nullptr, want != nullptr) << n;
            if (want) {
                EXPECT_EQ(*got, *want) << n;
            }
        }
    };
    Table t;
    util::NameTable<int> model;
    // Steps: {first, last, what}: 's' set each name in [first, last) to its number plus `what`'s
    // round, 'r' remove them, then a check of every probe.
    const std::vector<std::tuple<int, int, char>> steps = {
        {0, 10, 's'}, {0, 300, 's'}, {5, 40, 'r'}, {20, 30, 's'}, {0, 300, 's'},
        {100, 290, 'r'}, {290, 400, 's'}};
    int round = 0;
    for (const auto& [first, last, what] : steps) {
        SCOPED_TRACE("step " + std::to_string(round));
        ++round;
        for (int i = first; i < last; ++i) {
            if (what == 's') {
                model.set(name(i), i + round);
                t.set(name(i), i + round);
            } else {
                EXPECT_EQ(t.remove(name(i)), model.remove(name(i)));
            }
        }
        agree(t, model, 420);
    }
    Table copy = t;
    copy.set(name(1), -1);
    agree(t, model, 420);  // the original keeps its own entries
    Table moved = std::move(copy);
    model.set(name(1), -1);
    agree(moved, model, 420);
    moved.set(name(500), 500);
    model.set(name(500), 500);
    agree(moved, model, 520);
    Table assigned;
    assigned = std::move(moved);
    agree(assigned, model, 520);
    assigned.clear_keeping_nodes();
    model.clear_keeping_nodes();
    agree(assigned, model, 520);
    for (int i = 0; i < 200; ++i) {
        assigned.set(name(i * 2), i);
        model.set(name(i * 2), i);
    }
    agree(assigned, model, 420);
}

TEST(NameArenaTest, CopiesStayWhereTheyAre) {
    lirra::util::NameArena arena;
    std::vector<std::string> names;
    std::vector<std::string_view> views;
    for (int i = 0; i < 2000; ++i) {
        names.push_back("name-" + std::to_string(i) +
                        std::string(static_cast<size_t>(i % 40), 'x'));
        if (i == 700) names.push_back(std::string(10000, 'L'));
    }
    for (const std::string& n : names) views.push_back(arena.copy(n));
    lirra::util::NameArena moved = std::move(arena);
    views.push_back(moved.copy("after-the-move"));
    names.push_back("after-the-move");
    for (size_t i = 0; i < names.size(); ++i) ASSERT_EQ(views[i], names[i]) << i;
    EXPECT_TRUE(moved.copy("").empty());
}

// A copy of a table keeps reading its names after the original is emptied (both ways), filled
// with others and dropped; an emptied table that was never copied takes new names as well.
TEST(ScopeTable, CopiesKeepTheirNamesWhenTheOriginalChanges) {
    auto name = [](const char* stem, int i) {
        return std::string(stem) + "-a-name-longer-than-a-string-holds-inline-" + std::to_string(i);
    };
    for (bool keep_nodes : {false, true}) {
        auto original = std::make_unique<util::ScopeTable<int>>();
        for (int i = 0; i < 300; ++i) original->set(name("old", i), i);
        util::ScopeTable<int> copy = *original;
        keep_nodes ? original->clear_keeping_nodes() : original->clear();
        for (int i = 0; i < 300; ++i) original->set(name("new", i), -i);
        for (int i = 0; i < 300; ++i) {
            ASSERT_NE(original->find(name("new", i)), nullptr) << i;
            EXPECT_EQ(*original->find(name("new", i)), -i);
        }
        original.reset();
        EXPECT_EQ(copy.size(), 300u);
        int seen = 0;
        copy.for_each([&](std::string_view n, int v) {
            EXPECT_EQ(n, name("old", v));
            ++seen;
        });
        EXPECT_EQ(seen, 300);
        keep_nodes ? copy.clear_keeping_nodes() : copy.clear();
        for (int i = 0; i < 50; ++i) copy.set(name("again", i), i);
        for (int i = 0; i < 50; ++i) EXPECT_EQ(*copy.find(name("again", i)), i);
        EXPECT_EQ(copy.find(name("old", 1)), nullptr);
    }
}
