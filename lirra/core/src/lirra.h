/* lirra: the Sass compiler's C interface. Three functions and fixed-layout records; everything runs
 * synchronously on the calling thread. Strings returned by the compiler are NUL-terminated UTF-8
 * with their length in bytes, owned by the result until lirra_result_free. */
#ifndef LIRRA_H
#define LIRRA_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct lirra_owned_string {
    uint64_t capacity; /* UINT64_MAX: not set; non-zero: the compiler frees data with free() */
    char* data;        /* malloc'ed, `length` bytes of UTF-8, no terminator needed */
    uint64_t length;
} lirra_owned_string;

typedef struct lirra_import_result {
    lirra_owned_string url;           /* canonical URL (canonicalize) */
    lirra_owned_string contents;      /* stylesheet text (load) */
    lirra_owned_string alternate_url; /* optional, delivered with the contents */
    uint8_t syntax;                   /* 0 SCSS, 1 indented, 2 plain CSS (in a 64-bit slot) */
    lirra_owned_string error;         /* failure message */
} lirra_import_result;

typedef struct lirra_import_context {
    uint32_t context_flag; /* 1 for @import resolution, 0 for module loads */
    const char*
        containing_url; /* NUL-terminated UTF-8; NULL only when the compiler supplies none */
} lirra_import_context;

/* Return values: 0 not found, 1 found, any other value failure. */
typedef int32_t (*lirra_canonicalize_fn)(void* user_data, const char* url,
                                         const lirra_import_context* context,
                                         lirra_import_result* result);
typedef int32_t (*lirra_load_fn)(void* user_data, const char* canonical_url,
                                 lirra_import_result* result);

typedef struct lirra_importer {
    void* user_data;
    lirra_canonicalize_fn canonicalize; /* may be NULL */
    lirra_load_fn load;                 /* may be NULL */
} lirra_importer;

typedef struct lirra_options {
    uint32_t size;                 /* bytes of this record the caller has filled */
    int32_t style;                 /* 0 expanded, 1 compressed */
    int32_t syntax;                /* 0 SCSS, 1 indented, 2 plain CSS */
    uint32_t option_flag;          /* non-zero: box-drawing glyphs in excerpts; 0: ASCII glyphs */
    const char* url;               /* path or URL of the entry stylesheet, or NULL */
    const char* const* load_paths; /* directories searched for loaded stylesheets; when given,
                                      stylesheets load only from within them and the entry's
                                      folder (judged on real paths, links followed) */
    uint64_t load_path_count;
    const lirra_importer* importer; /* when set, replaces the load paths */
} lirra_options;

typedef struct lirra_result {
    uint32_t ok; /* 1 on success, 0 on failure */
    char* css;   /* CSS text on success, else NULL */
    uint64_t css_len;
    char* error; /* error text on failure, else NULL */
    uint64_t error_len;
    uint32_t line; /* 1-based error position; 0 when none or on success */
    uint32_t column;
} lirra_result;

/* Writes the first min(size, 48) bytes of the default record into `options` (NULL: nothing). */
void lirra_options_init(lirra_options* options, uint64_t size);
/* Compiles `length` bytes of UTF-8 source; never returns NULL. `options` may be NULL. */
lirra_result* lirra_compile(const char* source, uint64_t length, const lirra_options* options);
/* Frees a result (NULL is ignored): the record and its two texts are each a malloc block, so a
 * host that makes a result of its own (a stand-in compiler) may free it here too. */
void lirra_result_free(lirra_result* result);

#ifdef __cplusplus
}
#endif

#endif /* LIRRA_H */
