/* The C interface of the Ostrel Markdown framework, which the application loads at run time:
 * the two fixed-layout records and the eight calls. Only the fields the application sets are
 * named; the other bytes belong to the framework and are carried through untouched. Plain C so
 * that a stand-in library written in C shares the same layout. */
#ifndef VANTRY_OSTREL_ABI_H
#define VANTRY_OSTREL_ABI_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Each number beside a field is its byte offset, and the reserved arrays make the offsets come
   out. Bytes 0 to 3 are reserved, enable_plugins is 4, and reserved_5 covers 5 to 15, so
   enable_tables lands on 16. To name a reserved byte, split the array around it and keep the
   total. The record does not own the strings the application puts in it; they must outlive the
   call that reads them. */
typedef struct ostrel_options {
    uint8_t reserved_0[4];
    bool enable_plugins; /* 4 */
    uint8_t reserved_5[11];
    bool enable_tables;           /* 16 */
    bool enable_footnotes;        /* 17 */
    bool enable_definition_lists; /* 18 */
    uint8_t reserved_19;
    bool enable_math;          /* 20 */
    bool enable_critic_markup; /* 21 */
    bool enable_wiki_links;    /* 22 */
    uint8_t reserved_23[2];
    bool unnamed_25;             /* 25, cleared for previews */
    bool enable_py_callouts;     /* 26 */
    bool enable_quarto_callouts; /* 27 */
    uint8_t reserved_28[11];
    bool enable_divs;        /* 39 */
    bool enable_spans;       /* 40 */
    bool enable_grid_tables; /* 41 */
    /* Covers 42 and 43, which puts the 32-bit critic_mode on a multiple of four without hidden
       padding. */
    uint8_t reserved_42[2];
    int32_t critic_mode; /* 44: 0 accept all, 1 reject all, 2 show the markup */
    uint8_t reserved_48[2];
    bool enable_metadata_transforms; /* 50 */
    bool unnamed_51;                 /* 51, cleared for previews */
    /* Fills 52 to 55 so that the pointer after it starts at 56, a multiple of eight. */
    uint8_t reserved_52[4];
    /* Set from a file URL to the folder of input_file_path. */
    char* base_directory;  /* 56 */
    int32_t output_format; /* 64: 0 HTML, 13 RTF */
    bool unsafe;           /* 68 */
    uint8_t reserved_69[2];
    bool standalone; /* 71 */
    bool pretty;     /* 72 */
    /* Seven bytes, 73 to 79, bring the next pointer to 80. */
    uint8_t reserved_73[7];
    char** stylesheet_paths;   /* 80 */
    /* Counts the paths without the closing null: one stylesheet gives 1, though the application's
       array has two elements. */
    uint64_t stylesheet_count; /* 88 */
    char* document_title;      /* 96 */
    char* unnamed_104;         /* 104, may be set by a metadata file */
    uint8_t reserved_112[24];
    bool hard_breaks; /* 136 */
    uint8_t reserved_137;
    bool generate_header_ids; /* 138 */
    bool header_anchors;      /* 139 */
    bool mmd_header_ids;      /* 140 */
    uint8_t reserved_141[3];
    int32_t toc_id_format; /* 144: 0 the framework's own, 1 MultiMarkdown, 2 Kramdown */
    /* The application writes this and toc_max_level as a pair, with 1 <= min <= max <= 6, or
       leaves both at the mode's values. */
    int32_t toc_min_level; /* 148 */
    int32_t toc_max_level; /* 152 */
    /* toc_max_level ends at 155, and 156 + 20 = 176. */
    uint8_t reserved_156[20];
    bool relaxed_tables; /* 176 */
    uint8_t reserved_177[7];
    bool per_cell_alignment;  /* 184 */
    bool mixed_list_markers;  /* 185 */
    bool alpha_lists;         /* 186 */
    bool sup_sub;             /* 187 */
    bool strikethrough;       /* 188 */
    bool autolink;            /* 189 */
    bool obfuscate_emails;    /* 190 */
    bool embed_images;        /* 191 */
    bool image_captions;      /* 192 */
    bool title_captions_only; /* 193 */
    bool has_bibliography;    /* 194 */
    uint8_t reserved_195[5];
    char** bibliography_files; /* 200, null-terminated */
    char* csl_file;            /* 208 */
    uint8_t reserved_216[16];
    /* Four adjacent one-byte switches; the options dictionary reaches the first. */
    bool index_switches[4]; /* 232..235; [0] is enable_indices */
    bool suppress_index;    /* 236 */
    uint8_t reserved_237[3];
    char** concordance_files; /* 240, null-terminated */
    uint8_t reserved_248[8];
    char* wiki_link_extension; /* 256 */
    bool wiki_sanitize;        /* 264 */
    /* Covers 265 to 280. The next fields are single bytes, so an odd offset such as 281 is fine. */
    uint8_t reserved_265[16];
    bool aria;              /* 281 */
    bool github_emoji;      /* 282 */
    bool emoji_autocorrect; /* 283 */
    uint8_t reserved_284[20];
    char* unnamed_304; /* 304, may be set by a metadata file */
    uint8_t reserved_312;
    bool code_is_poetry;      /* 313 */
    bool markdown_in_html;    /* 314 */
    bool random_footnote_ids; /* 315 */
    bool unnamed_316;         /* 316, cleared for previews */
    bool unnamed_317;         /* 317, cleared for previews */
    /* Covers 318 to 327, so the pointer lands on 328. */
    uint8_t reserved_318[10];
    char* input_file_path; /* 328 */
    /* The tail brings the record to its full size: 336 + 64 = 400. */
    uint8_t reserved_336[64];
} ostrel_options;

/* One heading. The compiler puts four bytes of padding after level, so text sits at 8, id at 16
   and the whole entry takes 24 bytes with 64-bit pointers. The array and its strings are the
   framework's and are handed back in one call. */
typedef struct ostrel_toc_entry {
    int32_t level;
    char* text;
    char* id;
} ostrel_toc_entry;

#ifdef __cplusplus
/* The layout checks below run in both languages, so a C library and the C++ application cannot
   compile this header with differing sizes or checked offsets. */
#define VANTRY_OSTREL_ASSERT(cond, msg) static_assert(cond, msg)
#define VANTRY_OSTREL_ALIGNOF(type) alignof(type)
#else
/* C11's built-in spellings, which work without including assert.h or stdalign.h. */
#define VANTRY_OSTREL_ASSERT(cond, msg) _Static_assert(cond, msg)
#define VANTRY_OSTREL_ALIGNOF(type) _Alignof(type)
#endif

/* The options calls return this record by value, so both sides must agree on its size; with a
   smaller one here the framework would write past the caller's storage. A target with 32-bit
   pointers fails to compile at these checks. */
VANTRY_OSTREL_ASSERT(sizeof(ostrel_options) == 400, "ostrel_options is 400 bytes");
VANTRY_OSTREL_ASSERT(VANTRY_OSTREL_ALIGNOF(ostrel_options) == 8,
                     "ostrel_options is 8-byte aligned");
/* Selected fields are checked, not each one. A wrong array size shows up at the next checked
   field, but the order of unchecked neighbours of equal size, such as strikethrough and autolink,
   has to be kept by hand. */
VANTRY_OSTREL_ASSERT(offsetof(ostrel_options, enable_plugins) == 4, "enable_plugins");
VANTRY_OSTREL_ASSERT(offsetof(ostrel_options, enable_tables) == 16, "enable_tables");
VANTRY_OSTREL_ASSERT(offsetof(ostrel_options, enable_definition_lists) == 18, "def lists");
VANTRY_OSTREL_ASSERT(offsetof(ostrel_options, enable_math) == 20, "enable_math");
VANTRY_OSTREL_ASSERT(offsetof(ostrel_options, enable_wiki_links) == 22, "wiki links");
VANTRY_OSTREL_ASSERT(offsetof(ostrel_options, unnamed_25) == 25, "byte 25");
VANTRY_OSTREL_ASSERT(offsetof(ostrel_options, enable_quarto_callouts) == 27, "quarto");
VANTRY_OSTREL_ASSERT(offsetof(ostrel_options, enable_divs) == 39, "enable_divs");
VANTRY_OSTREL_ASSERT(offsetof(ostrel_options, enable_grid_tables) == 41, "grid tables");
VANTRY_OSTREL_ASSERT(offsetof(ostrel_options, critic_mode) == 44, "critic_mode");
VANTRY_OSTREL_ASSERT(offsetof(ostrel_options, enable_metadata_transforms) == 50, "meta tf");
VANTRY_OSTREL_ASSERT(offsetof(ostrel_options, unnamed_51) == 51, "byte 51");
VANTRY_OSTREL_ASSERT(offsetof(ostrel_options, base_directory) == 56, "base_directory");
VANTRY_OSTREL_ASSERT(offsetof(ostrel_options, output_format) == 64, "output_format");
VANTRY_OSTREL_ASSERT(offsetof(ostrel_options, unsafe) == 68, "unsafe");
VANTRY_OSTREL_ASSERT(offsetof(ostrel_options, standalone) == 71, "standalone");
VANTRY_OSTREL_ASSERT(offsetof(ostrel_options, pretty) == 72, "pretty");
VANTRY_OSTREL_ASSERT(offsetof(ostrel_options, stylesheet_paths) == 80, "stylesheet_paths");
VANTRY_OSTREL_ASSERT(offsetof(ostrel_options, stylesheet_count) == 88, "stylesheet_count");
VANTRY_OSTREL_ASSERT(offsetof(ostrel_options, document_title) == 96, "document_title");
VANTRY_OSTREL_ASSERT(offsetof(ostrel_options, unnamed_104) == 104, "field 104");
VANTRY_OSTREL_ASSERT(offsetof(ostrel_options, hard_breaks) == 136, "hard_breaks");
VANTRY_OSTREL_ASSERT(offsetof(ostrel_options, generate_header_ids) == 138, "header ids");
VANTRY_OSTREL_ASSERT(offsetof(ostrel_options, mmd_header_ids) == 140, "mmd_header_ids");
VANTRY_OSTREL_ASSERT(offsetof(ostrel_options, toc_id_format) == 144, "toc_id_format");
VANTRY_OSTREL_ASSERT(offsetof(ostrel_options, toc_max_level) == 152, "toc_max_level");
VANTRY_OSTREL_ASSERT(offsetof(ostrel_options, relaxed_tables) == 176, "relaxed_tables");
VANTRY_OSTREL_ASSERT(offsetof(ostrel_options, per_cell_alignment) == 184, "per cell");
VANTRY_OSTREL_ASSERT(offsetof(ostrel_options, embed_images) == 191, "embed_images");
VANTRY_OSTREL_ASSERT(offsetof(ostrel_options, has_bibliography) == 194, "has_bibliography");
VANTRY_OSTREL_ASSERT(offsetof(ostrel_options, bibliography_files) == 200, "bibliography");
VANTRY_OSTREL_ASSERT(offsetof(ostrel_options, csl_file) == 208, "csl_file");
VANTRY_OSTREL_ASSERT(offsetof(ostrel_options, index_switches) == 232, "index_switches");
VANTRY_OSTREL_ASSERT(offsetof(ostrel_options, suppress_index) == 236, "suppress_index");
VANTRY_OSTREL_ASSERT(offsetof(ostrel_options, concordance_files) == 240, "concordance");
VANTRY_OSTREL_ASSERT(offsetof(ostrel_options, wiki_link_extension) == 256, "wiki ext");
VANTRY_OSTREL_ASSERT(offsetof(ostrel_options, wiki_sanitize) == 264, "wiki_sanitize");
VANTRY_OSTREL_ASSERT(offsetof(ostrel_options, aria) == 281, "aria");
VANTRY_OSTREL_ASSERT(offsetof(ostrel_options, emoji_autocorrect) == 283, "emoji");
VANTRY_OSTREL_ASSERT(offsetof(ostrel_options, unnamed_304) == 304, "field 304");
VANTRY_OSTREL_ASSERT(offsetof(ostrel_options, code_is_poetry) == 313, "code_is_poetry");
VANTRY_OSTREL_ASSERT(offsetof(ostrel_options, random_footnote_ids) == 315, "footnote ids");
VANTRY_OSTREL_ASSERT(offsetof(ostrel_options, unnamed_317) == 317, "byte 317");
VANTRY_OSTREL_ASSERT(offsetof(ostrel_options, input_file_path) == 328, "input_file_path");
/* The application walks the returned array by index, so a wrong size would misread every entry
   after the first. */
VANTRY_OSTREL_ASSERT(sizeof(ostrel_toc_entry) == 24, "ostrel_toc_entry is 24 bytes");
VANTRY_OSTREL_ASSERT(offsetof(ostrel_toc_entry, text) == 8, "toc text");
VANTRY_OSTREL_ASSERT(offsetof(ostrel_toc_entry, id) == 16, "toc id");

/* The calls, as function-pointer types (the framework is opened with dlopen). Everything a
 * call returns belongs to the framework until it is handed back; ostrel_version_string's text
 * is never handed back. */
typedef ostrel_options (*ostrel_options_default_fn)(void);
/* Returns a whole record by value with the mode's presets; ostrelModeFromString supplies numbers
   from 0 to 5. */
typedef ostrel_options (*ostrel_options_for_mode_fn)(int32_t mode);
/* Takes the record without const because it edits it in place; the conversion calls below take it
   as const. */
typedef bool (*ostrel_options_apply_meta_file_fn)(ostrel_options* options, const char* path);
/* The length is in UTF-8 bytes, not characters, so "é" counts as 2. The application reads the
   result as zero-terminated text and treats null as no result. */
typedef char* (*ostrel_markdown_to_html_fn)(const char* text, size_t length,
                                            const ostrel_options* options);
/* For text from the conversion call; it must not go to the C library's free or to delete. */
typedef void (*ostrel_free_string_fn)(char* text);
/* Returns the first entry of an array and writes the number of entries through count. */
typedef ostrel_toc_entry* (*ostrel_markdown_to_toc_entries_fn)(const char* text, size_t length,
                                                               const ostrel_options* options,
                                                               uint64_t* count);
/* Needs the count that came with the array, since the array carries no end mark. */
typedef void (*ostrel_toc_entries_free_fn)(ostrel_toc_entry* entries, uint64_t count);
typedef const char* (*ostrel_version_string_fn)(void);

#ifdef __cplusplus
}
#endif

#endif /* VANTRY_OSTREL_ABI_H */
