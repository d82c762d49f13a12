// fontconfig (reached through cairo and poppler's font substitution) keeps its configuration
// caches for the life of the process; they are not leaks of this module.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
