/* A stand-in for the Ostrel framework: it exports the eight calls, answers with simple output
 * and records what it was given, so the bridge's tests can check the options record, the
 * strings it points at and that everything handed out comes back.
 *
 * Output: "<p>TEXT</p>" (or "{\rtf1 TEXT}" for output format 13); a text containing
 * "FAKE_NULL" gives no result. Headings ("#" lines) are the table-of-contents entries; a
 * heading containing "noid" has no id, one starting with "zero" has level 0.
 *
 * Metadata files hold "key=value" lines: tables=0|1, csl=, title=, base=, wikiext=, f104=,
 * f304=, stylesheets=a,b, pad=N (later string values get N extra "x" characters). A line
 * "fail" makes the call answer false after the lines before it were applied. */
#define _GNU_SOURCE
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "app/processing/OstrelABI.h"

#define EXPORT __attribute__((visibility("default")))

// A byte-for-byte copy, so the pointers inside still refer to the caller's memory, which may be
// gone when a test looks. Read strings through g_fields, which holds copies.
static ostrel_options g_last_options;
static int g_html_calls;
static int g_toc_calls;
static int g_toc_free_calls;
static int g_meta_calls;
// Results handed out and not yet returned. An HTML string counts as one and so does a whole
// table-of-contents array, whatever its number of entries; a NULL result counts as nothing.
static long g_outstanding;

enum { FIELD_COUNT = 10 };
// The position of a name here is the index of its value in g_fields, so the two arrays must keep
// the same length and order.
static const char* const g_field_names[FIELD_COUNT] = {"text",
                                                       "base_directory",
                                                       "input_file_path",
                                                       "csl_file",
                                                       "wiki_link_extension",
                                                       "document_title",
                                                       "stylesheet_paths",
                                                       "bibliography_files",
                                                       "concordance_files",
                                                       "meta_path"};
static char* g_fields[FIELD_COUNT];

// The recorded fields are kept for the tests to read until the library is unloaded.
__attribute__((destructor)) static void release_fields(void) {
    for (int i = 0; i < FIELD_COUNT; ++i) {
        free(g_fields[i]);
        g_fields[i] = NULL;
    }
}

// Stores a copy of the value and frees the one before it. The old copy goes first, so value must
// not be the stored pointer itself. NULL clears the field, and a name not in the table is ignored.
static void set_field(const char* name, const char* value) {
    for (int i = 0; i < FIELD_COUNT; ++i) {
        if (strcmp(g_field_names[i], name) == 0) {
            free(g_fields[i]);
            g_fields[i] = value ? strdup(value) : NULL;
            return;
        }
    }
}

// A negative count means the list ends at a NULL entry; otherwise count gives its length. A NULL
// list yields NULL but an empty one yields "", so a test can tell them apart. The caller frees the
// result.
static char* join_list(char* const* list, long count) {
    if (!list) return NULL;
    // One byte for the terminator, then the length plus one per entry: "a" and "bc" reserve 1 + 2
    // + 3 = 6 bytes, and "a\nbc" needs 5 with its terminator.
    size_t size = 1;
    for (long i = 0; count < 0 ? list[i] != NULL : i < count; ++i) size += strlen(list[i]) + 1;
    // The zeroed buffer starts as an empty string, which the first strcat needs.
    char* out = calloc(size, 1);
    for (long i = 0; count < 0 ? list[i] != NULL : i < count; ++i) {
        if (i) strcat(out, "\n");
        strcat(out, list[i]);
    }
    return out;
}

static void record(const char* text, size_t length, const ostrel_options* o) {
    memcpy(&g_last_options, o, sizeof g_last_options);
    // The text comes with a length and need not be terminated, so a terminated copy is made for
    // set_field.
    char* copy = strndup(text, length);
    set_field("text", copy);
    free(copy);
    set_field("base_directory", o->base_directory);
    set_field("input_file_path", o->input_file_path);
    set_field("csl_file", o->csl_file);
    set_field("wiki_link_extension", o->wiki_link_extension);
    set_field("document_title", o->document_title);
    // The stylesheet list carries its own count, while the two lists below end at a NULL entry and
    // are passed with -1.
    char* joined = join_list(o->stylesheet_paths, (long)o->stylesheet_count);
    set_field("stylesheet_paths", joined);
    free(joined);
    joined = join_list(o->bibliography_files, -1);
    set_field("bibliography_files", joined);
    free(joined);
    joined = join_list(o->concordance_files, -1);
    set_field("concordance_files", joined);
    free(joined);
}

EXPORT ostrel_options ostrel_options_for_mode(int32_t mode) {
    ostrel_options o;
    // Bytes that nothing below sets keep this pattern, so a byte that was changed or lost on its
    // way through the bridge shows up.
    memset(&o, 0x5A, sizeof o);
    unsigned char* bytes = (unsigned char*)&o;
    /* Named booleans alternate with the mode, so a mode's own values are recognisable. */
    static const size_t bool_offsets[] = {
        4,   16,  17,  18,  20,  21,  22,  25,  26,  27,  39,  40,  41,  50,  51,  68,
        71,  72,  136, 138, 139, 140, 176, 184, 185, 186, 187, 188, 189, 190, 191, 192,
        193, 194, 232, 233, 234, 235, 236, 264, 281, 282, 283, 313, 314, 315, 316, 317};
    // A flag is on when offset plus mode is odd: for mode 4, offset 17 gives 21 % 2 = 1 and offset
    // 16 gives 0. Mode 5 turns both around. This also replaces the fill pattern, which is no valid
    // bool, with 0 or 1.
    for (size_t i = 0; i < sizeof bool_offsets / sizeof bool_offsets[0]; ++i)
        bytes[bool_offsets[i]] = (unsigned char)((bool_offsets[i] + (size_t)mode) % 2);
    // Set after the loop so that these are on in every mode; for mode 1 the loop alone would leave
    // offset 25 at 26 % 2 = 0.
    o.unnamed_25 = o.unnamed_51 = o.unnamed_316 = o.unnamed_317 = true;
    o.critic_mode = 7;
    o.output_format = 0;
    o.toc_id_format = 9;
    o.toc_min_level = 1;
    o.toc_max_level = 6;
    // Without these the pointers would hold the fill pattern, and record() would follow them when
    // it copies the strings.
    o.base_directory = o.document_title = o.unnamed_104 = o.csl_file = NULL;
    o.wiki_link_extension = o.unnamed_304 = o.input_file_path = NULL;
    o.stylesheet_paths = o.bibliography_files = o.concordance_files = NULL;
    o.stylesheet_count = 0;
    // Carries the low byte of the mode, so a test can see which mode a record was made from.
    o.reserved_0[0] = (uint8_t)mode;
    return o;
}

EXPORT ostrel_options ostrel_options_default(void) {
    ostrel_options o = ostrel_options_for_mode(4);
    // The defaults are otherwise the same as mode 4, and this mark tells the two apart.
    o.reserved_0[0] = 0xDD;
    return o;
}

// Returns a new string with pad "x" characters added: "ab" with pad 3 becomes "abxxx".
static char* padded(const char* value, long pad) {
    size_t n = strlen(value);
    char* out = malloc(n + (size_t)pad + 1);
    memcpy(out, value, n);
    memset(out + n, 'x', (size_t)pad);
    out[n + (size_t)pad] = '\0';
    return out;
}

// Applies the file line by line to the record. The call and the path are recorded before the file
// is opened, so a missing file still leaves a trace. The order of lines matters: "title=a",
// "pad=2", "csl=b" gives the title "a" and the csl file "bxx".
EXPORT bool ostrel_options_apply_meta_file(ostrel_options* o, const char* path) {
    ++g_meta_calls;
    set_field("meta_path", path);
    FILE* f = fopen(path, "r");
    if (!f) return false;
    char line[4096];
    long pad = 0;
    bool ok = true;
    while (fgets(line, sizeof line, f)) {
        // Cuts either kind of line ending; otherwise "fail" would not match and the values would
        // end in a newline.
        line[strcspn(line, "\r\n")] = '\0';
        if (strcmp(line, "fail") == 0) {
            ok = false;
            break;
        }
        // Splits at the first "=", so "title=a=b" gives the value "a=b". A line without one is
        // skipped.
        char* eq = strchr(line, '=');
        if (!eq) continue;
        *eq = '\0';
        const char* key = line;
        const char* value = eq + 1;
        if (strcmp(key, "pad") == 0)
            pad = atol(value);
        else if (strcmp(key, "tables") == 0)
            o->enable_tables = atoi(value) != 0;
        else if (strcmp(key, "csl") == 0)
            o->csl_file = padded(value, pad);
        else if (strcmp(key, "title") == 0)
            o->document_title = padded(value, pad);
        else if (strcmp(key, "base") == 0)
            o->base_directory = padded(value, pad);
        else if (strcmp(key, "wikiext") == 0)
            o->wiki_link_extension = padded(value, pad);
        else if (strcmp(key, "f104") == 0)
            o->unnamed_104 = padded(value, pad);
        else if (strcmp(key, "f304") == 0)
            o->unnamed_304 = padded(value, pad);
        else if (strcmp(key, "stylesheets") == 0) {
            char* list = strdup(value);
            // Commas plus one is an upper bound, because strtok skips empty parts: "a,,b" reserves
            // three slots but fills two, and the record gets the filled number.
            uint64_t count = 1;
            for (const char* p = list; *p; ++p) count += *p == ',';
            char** paths = calloc(count, sizeof(char*));
            uint64_t i = 0;
            for (char* part = strtok(list, ","); part && i < count; part = strtok(NULL, ","))
                paths[i++] = padded(part, pad);
            free(list);
            o->stylesheet_paths = paths;
            o->stylesheet_count = i;
        }
    }
    fclose(f);
    return ok;
}

// Recording comes before the FAKE_NULL check, so a conversion without a result still shows its
// call and options. The caller returns the string through ostrel_free_string.
EXPORT char* ostrel_markdown_to_html(const char* text, size_t length, const ostrel_options* o) {
    ++g_html_calls;
    record(text, length, o);
    if (memmem(text, length, "FAKE_NULL", 9)) return NULL;
    const int rtf = o->output_format == 13;
    const char* open = rtf ? "{\\rtf1 " : "<p>";
    const char* close = rtf ? "}" : "</p>";
    // For "Hi" this is 3 + 2 + 4 + 1 = 10 bytes. The text is copied by length, and the last strcpy
    // supplies the terminator.
    char* out = malloc(strlen(open) + length + strlen(close) + 1);
    strcpy(out, open);
    memcpy(out + strlen(open), text, length);
    strcpy(out + strlen(open) + length, close);
    ++g_outstanding;
    return out;
}

EXPORT void ostrel_free_string(char* text) {
    // A NULL result was not counted when it was given, so returning it must not lower the count.
    if (!text) return;
    --g_outstanding;
    free(text);
}

EXPORT ostrel_toc_entry* ostrel_markdown_to_toc_entries(const char* text, size_t length,
                                                        const ostrel_options* o, uint64_t* count) {
    ++g_toc_calls;
    record(text, length, o);
    *count = 0;
    // strtok_r writes into its input and needs a terminator, hence the copy.
    char* copy = strndup(text, length);
    ostrel_toc_entry* entries = NULL;
    uint64_t n = 0;
    char* save = NULL;
    for (char* line = strtok_r(copy, "\n", &save); line; line = strtok_r(NULL, "\n", &save)) {
        if (line[0] != '#') continue;
        int level = 0;
        while (line[level] == '#') ++level;
        const char* title = line + level;
        while (*title == ' ') ++title;
        // The array may move as it grows, so e is valid only until the next heading.
        entries = realloc(entries, (n + 1) * sizeof *entries);
        ostrel_toc_entry* e = &entries[n++];
        e->level = strncmp(title, "zero", 4) == 0 ? 0 : level;
        e->text = strdup(title);
        if (strstr(title, "noid")) {
            e->id = NULL;
        } else {
            e->id = strdup(title);
            // Makes the id from the title: "## My Part" gives level 2, text "My Part" and id
            // "my-part". Setting bit 0x20 lowers ASCII capitals and leaves digits as they are.
            for (char* p = e->id; *p; ++p) *p = *p == ' ' ? '-' : (char)(*p | 0x20);
        }
    }
    free(copy);
    // No headings gives NULL with a count of 0, and nothing is outstanding.
    if (!entries) return NULL;
    *count = n;
    ++g_outstanding;
    return entries;
}

// The count must be the one handed out with the array, since it decides how many texts and ids are
// freed. The call is counted even for NULL, but the outstanding number drops only for a real
// array.
EXPORT void ostrel_toc_entries_free(ostrel_toc_entry* entries, uint64_t count) {
    ++g_toc_free_calls;
    if (!entries) return;
    for (uint64_t i = 0; i < count; ++i) {
        free(entries[i].text);
        free(entries[i].id);
    }
    free(entries);
    --g_outstanding;
}

#ifndef FAKE_OSTREL_WITHOUT_VERSION
// With FAKE_OSTREL_WITHOUT_VERSION defined this symbol is absent, so looking it up by name fails.
// The string is static and must not be freed.
EXPORT const char* ostrel_version_string(void) {
    return "fake-ostrel 1.0";
}
#endif

/* What the tests read back. */
EXPORT const ostrel_options* fake_ostrel_last_options(void) {
    return &g_last_options;
}
// The string stays the library's property and is valid until the field is set again, the fake is
// reset or the library is unloaded. NULL means unset or an unknown name.
EXPORT const char* fake_ostrel_last_field(const char* name) {
    for (int i = 0; i < FIELD_COUNT; ++i)
        if (strcmp(g_field_names[i], name) == 0) return g_fields[i];
    return NULL;
}
EXPORT int fake_ostrel_html_calls(void) {
    return g_html_calls;
}
EXPORT int fake_ostrel_toc_calls(void) {
    return g_toc_calls;
}
EXPORT int fake_ostrel_toc_free_calls(void) {
    return g_toc_free_calls;
}
EXPORT int fake_ostrel_meta_calls(void) {
    return g_meta_calls;
}
EXPORT long fake_ostrel_outstanding(void) {
    return g_outstanding;
}
// Call it with no results outstanding: one handed back after the reset would take the count below
// zero.
EXPORT void fake_ostrel_reset(void) {
    g_html_calls = g_toc_calls = g_toc_free_calls = g_meta_calls = 0;
    g_outstanding = 0;
    for (int i = 0; i < FIELD_COUNT; ++i) {
        free(g_fields[i]);
        g_fields[i] = NULL;
    }
    memset(&g_last_options, 0, sizeof g_last_options);
}
