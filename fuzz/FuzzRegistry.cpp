#include "fuzz/FuzzEntry.h"

#include <map>

namespace fuzz {

namespace {

std::map<std::string, Entry>& entries() {
    static std::map<std::string, Entry> registry;
    return registry;
}

}  // namespace

bool registerEntry(const char* name, Entry entry) {
    entries()[name] = entry;
    return true;
}

Entry entryNamed(const std::string& name) {
    auto it = entries().find(name);
    return it == entries().end() ? nullptr : it->second;
}

}  // namespace fuzz
