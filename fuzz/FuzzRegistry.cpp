/*
 * Keeps the entries by name and the names that need a GUI application, filled by registration
 * calls and read back by lookup.
 */
#include "fuzz/FuzzEntry.h"

#include <map>
#include <set>

namespace fuzz {

namespace {

// Built on first use, because registrations run during static initialisation, in no fixed order
// between files.
std::map<std::string, Entry>& entries() {
    static std::map<std::string, Entry> registry;
    return registry;
}

std::set<std::string>& guiEntries() {
    static std::set<std::string> names;
    return names;
}

}  // namespace

bool registerGuiEntry(const char* name, Entry entry) {
    guiEntries().insert(name);
    return registerEntry(name, entry);
}

bool entryWantsGui(const std::string& name) {
    return guiEntries().count(name) != 0;
}

bool registerEntry(const char* name, Entry entry) {
    entries()[name] = entry;
    return true;
}

Entry entryNamed(const std::string& name) {
    auto it = entries().find(name);
    return it == entries().end() ? nullptr : it->second;
}

}  // namespace fuzz
