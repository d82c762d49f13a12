#include "importer/load_path_importer.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unordered_set>
#include <utility>

#include "arena/arena.h"
#include "util/name_table.h"
#include "util/text.h"

namespace lirra::importer {
namespace {

namespace fs = std::filesystem;

// A larger stylesheet is refused rather than read into memory.
constexpr off_t kMaxStylesheetBytes = off_t{64} << 20;

bool stat_regular_file(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

__attribute__((tls_model("initial-exec"))) thread_local DirectoryListingScope* t_listings = nullptr;

// What a stat says of a file or folder, kept with what was read of it: a style compiled again
// (each preview render) looks in the same folders and loads the same files, and a stat that still
// says the same spares reading them again.
struct FileStamp {
    dev_t dev = 0;
    ino_t ino = 0;
    mode_t mode = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    off_t size = 0;
    timespec mtime{}, ctime{};
    explicit FileStamp(const struct stat& st)
        : dev(st.st_dev), ino(st.st_ino), mode(st.st_mode), uid(st.st_uid), gid(st.st_gid),
          size(st.st_size), mtime(st.st_mtim), ctime(st.st_ctim) {}
    bool operator==(const FileStamp& o) const {
        return dev == o.dev && ino == o.ino && mode == o.mode && uid == o.uid && gid == o.gid &&
               size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
               mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec &&
               ctime.tv_nsec == o.ctime.tv_nsec;
    }
};
// A file or folder keeps its stamp until it changes: every change gives it a new change time,
// which no program can set back. Two changes within one tick of the file system's clock may share
// a time, though, so one changed shortly before it was read is not kept (its next change might
// keep the time it has). Per thread, so that a test's setting reaches only its own compilations.
thread_local int64_t t_settled_seconds = 2;

bool settled(const struct stat& st) {
    timespec now{};
    if (::clock_gettime(CLOCK_REALTIME, &now) != 0) return false;
    const timespec& c = st.st_ctim;
    return c.tv_sec < now.tv_sec - t_settled_seconds ||
           (c.tv_sec == now.tv_sec - t_settled_seconds && c.tv_nsec < now.tv_nsec);
}

// Only a local file system's stat tells of every change: a network one may answer from what it
// cached while the file changed on the server, where opening it would have asked afresh.
bool on_local_file_system(int fd) {
    struct statfs fs {};
    if (::fstatfs(fd, &fs) != 0) return false;
    switch (static_cast<uint64_t>(fs.f_type)) {
        case 0xEF53:      // ext2, ext3, ext4
        case 0x58465342:  // xfs
        case 0x9123683E:  // btrfs
        case 0x01021994:  // tmpfs
        case 0xF2F52010:  // f2fs
        case 0x794C7630:  // overlay
        case 0x2FC12FC1:  // zfs
        case 0xCA451A4E:  // bcachefs
            return true;
        default:
            return false;
    }
}

// Larger directories are not read whole: a few lookups in them cost less than the listing.
constexpr size_t kMaxListedEntries = 4096;
constexpr uint32_t kLooksBeforeListing = 8;

std::string join(std::string_view directory, std::string_view name) {
    if (directory.empty()) return std::string(name);
    if (name.starts_with('/')) return std::string(name);
    std::string out;
    out.reserve(directory.size() + 1 + name.size());
    out += directory;
    if (!out.ends_with('/')) out += '/';
    out += name;
    return out;
}

// "/" segments with "." and empty ones dropped and ".." folded into the segment before it.
std::string normalize_url(std::string_view url) {
    std::vector<std::string_view> kept;
    size_t start = 0;
    while (start <= url.size()) {
        size_t end = url.find('/', start);
        if (end == std::string_view::npos) end = url.size();
        std::string_view seg = url.substr(start, end - start);
        if (seg == "..") {
            if (!kept.empty() && kept.back() != "..")
                kept.pop_back();
            else
                kept.push_back(seg);
        } else if (!seg.empty() && seg != ".") {
            kept.push_back(seg);
        }
        start = end + 1;
    }
    std::string out = url.starts_with('/') ? "/" : "";
    for (size_t i = 0; i < kept.size(); ++i) {
        if (i) out += '/';
        out += kept[i];
    }
    if (out.empty()) out = ".";
    return out;
}

// A URL that normalizing leaves as it is (most are): no empty, "." or ".." segment and no
// trailing "/".
bool already_normal_url(std::string_view url) {
    if (url.empty() || url.back() == '/') return false;
    size_t start = url.front() == '/' ? 1 : 0;
    while (start <= url.size()) {
        size_t end = url.find('/', start);
        if (end == std::string_view::npos) end = url.size();
        const std::string_view seg = url.substr(start, end - start);
        if (seg.empty() || seg == "." || seg == "..") return false;
        start = end + 1;
    }
    return true;
}

// Each byte that starts no valid UTF-8 sequence becomes U+FFFD.
std::string replace_invalid_utf8(const std::string& text) {
    if (util::is_valid_utf8(text)) return text;
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        const size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        if (len && i + len <= text.size() && util::is_valid_utf8(std::string_view(text).substr(i, len))) {
            out.append(text, i, len);
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

// An absolute path without empty, "." or ".." segments and without a trailing "/": one that
// normalizing leaves as it is (candidate paths mostly are).
bool already_absolute_normal(std::string_view path) {
    if (path.size() < 2 || path.front() != '/' || path.back() == '/') return false;
    size_t start = 1;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view seg = path.substr(start, end - start);
        if (seg.empty() || seg == "." || seg == "..") return false;
        start = end + 1;
    }
    return true;
}

// Absolute and lexically normal, without touching the file system.
std::string absolute_normal(const std::string& path) {
    if (already_absolute_normal(path)) return replace_invalid_utf8(path);
    fs::path p(path);
    if (p.is_relative()) {
        std::error_code ec;
        fs::path cwd = fs::current_path(ec);
        if (!ec) p = cwd / p;
    }
    std::vector<std::string> parts;
    const bool rooted = p.string().starts_with('/');
    for (const fs::path& part : p.relative_path()) {
        std::string s = part.string();
        if (s.empty() || s == ".") continue;
        if (s == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(std::move(s));
    }
    std::string out = rooted ? "/" : "";
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) out += '/';
        out += parts[i];
    }
    return replace_invalid_utf8(out);
}

bool ends_with_extension(std::string_view name, std::string_view ext) {
    return name.size() > ext.size() && name.ends_with(ext);
}

}  // namespace

struct DirectoryListingScope::Listing {
    bool read = false;
    uint32_t looks = 0;            // names looked up one by one before the listing is read
    bool answers_absence = false;  // a name not in `names` is no file of the directory
    // The entries' name hashes, sorted: a name whose hash is missing is not listed, and one
    // whose hash is there is still checked, so a collision only costs that check.
    std::vector<uint64_t> names;
    std::optional<uint64_t> fingerprint;
    bool lists(std::string_view name) const {
        return std::binary_search(names.begin(), names.end(), util::name_hash(name));
    }
};

namespace {
// Fingerprints of a directory that is not there and of a path that is no directory.
constexpr uint64_t kAbsentDirectory = 0x6c69737461627365ULL;
constexpr uint64_t kNotADirectory = 0x6c6973746e6f6469ULL;

// Listings read before, kept on the thread with their folders' stamps.
struct KeptListing {
    FileStamp stamp;
    bool answers_absence = false;
    std::vector<uint64_t> names;
    std::optional<uint64_t> fingerprint;
};
constexpr size_t kKeptListings = 4096;
struct KeptListings {
    std::unordered_map<std::string, KeptListing> folders;
    size_t reads = 0;  // folders opened and read, for tests
};
KeptListings& kept_listings() { return arena::ThreadRecord<KeptListings>::get(); }

uint64_t spread_listing_hash(uint64_t h) {
    h ^= h >> 31;
    h *= 0x7fb5d329728ea185ULL;
    h ^= h >> 27;
    h *= 0x81dadef4bc2dd44dULL;
    return h ^ (h >> 33);
}
}  // namespace

DirectoryListingScope::DirectoryListingScope() : previous_(t_listings) {
    t_listings = this;
}

DirectoryListingScope::~DirectoryListingScope() {
    t_listings = previous_;
}

const DirectoryListingScope::Listing& DirectoryListingScope::listing(const std::string& directory,
                                                                      bool read_now) {
    auto [it, fresh] = listings_.try_emplace(directory);
    if (fresh) it->second = std::make_unique<Listing>();
    Listing& l = *it->second;
    // A directory a compilation looks in only a few times costs less to ask name by name.
    if (l.read || (!read_now && ++l.looks <= kLooksBeforeListing)) return l;
    l.read = true;
    KeptListings& kept = kept_listings();
    if (auto k = kept.folders.find(directory); k != kept.folders.end()) {
        struct stat st {};
        if (::stat(directory.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
            FileStamp(st) == k->second.stamp) {
            l.answers_absence = k->second.answers_absence;
            l.names = k->second.names;
            l.fingerprint = k->second.fingerprint;
            return l;
        }
        kept.folders.erase(k);
    }
    ++kept.reads;
    DIR* dir = ::opendir(directory.c_str());
    if (!dir) {
        // A directory that is not there holds no file; one that cannot be read may still hold
        // files that can be opened.
        l.answers_absence = errno == ENOENT || errno == ENOTDIR;
        if (l.answers_absence) l.fingerprint = errno == ENOENT ? kAbsentDirectory : kNotADirectory;
        return l;
    }
    bool complete = true;
    // Order-free sums over the entries, and the directory's mode and owner (what a lookup's
    // permission depends on).
    bool typed = true;
    uint64_t sum = 0, mixed = 0, count = 0;
    // A few names with a letter, for the case check below.
    constexpr size_t kCaseProbes = 8;
    std::vector<std::string> probes;
    struct stat dir_st {};
    const bool stamped = ::fstat(::dirfd(dir), &dir_st) == 0;
    if (!stamped) typed = false;
    errno = 0;
    while (const dirent* e = ::readdir(dir)) {
        if (l.names.size() >= kMaxListedEntries) {
            complete = false;
            break;
        }
        if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) typed = false;
        const std::string_view name(e->d_name);
        const uint64_t name_h = util::name_hash(name);
        const uint64_t h = util::name_hash_mix(name_h, e->d_type);
        sum += h;
        mixed ^= spread_listing_hash(h);
        ++count;
        l.names.push_back(name_h);
        if (probes.size() < kCaseProbes &&
            std::any_of(name.begin(), name.end(), [](char c) {
                return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            }))
            probes.emplace_back(name);
    }
    // A listing cut short by a failed read is not kept: the next compilation reads it again.
    const bool read_failed = errno != 0;
    if (read_failed) complete = false;
    const bool keep =
        stamped && !read_failed && settled(dir_st) && on_local_file_system(::dirfd(dir));
    ::closedir(dir);
    // What the listing tells, for the next compilations while the folder keeps its stamp.
    auto remember = [&]() -> const Listing& {
        if (!keep) return l;
        if (kept.folders.size() >= kKeptListings) kept.folders.clear();
        kept.folders.insert_or_assign(
            directory, KeptListing{FileStamp(dir_st), l.answers_absence, l.names, l.fingerprint});
        return l;
    };
    if (!complete) {
        l.names.clear();
        return remember();
    }
    std::sort(l.names.begin(), l.names.end());
    // On a file system that ignores case, a name spelled otherwise than its listing still opens:
    // a listed name with its letters' case swapped tells. Without a letter to swap, nothing tells
    // (nor do probes whose swapped spelling all seem listed: the listing then answers no absence).
    for (std::string& swapped : probes) {
        for (char& c : swapped)
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) c = static_cast<char>(c ^ 0x20);
        if (l.lists(swapped)) continue;
        struct stat st {};
        l.answers_absence = ::lstat((directory + "/" + swapped).c_str(), &st) != 0 && errno == ENOENT;
        break;
    }
    if (l.answers_absence && typed) {
        uint64_t h = util::name_hash_mix(sum, mixed);
        h = util::name_hash_mix(h, count);
        h = util::name_hash_mix(h, dir_st.st_mode);
        h = util::name_hash_mix(h, (uint64_t{dir_st.st_uid} << 32) | dir_st.st_gid);
        l.fingerprint = h;
    }
    return remember();
}

std::optional<bool> DirectoryListingScope::listed(const std::string& directory) {
    DirectoryListingScope* scope = t_listings;
    if (!scope) return std::nullopt;
    const auto it = scope->listings_.find(directory);
    return it != scope->listings_.end() && it->second->read;
}

std::optional<uint64_t> DirectoryListingScope::fingerprint(const std::string& directory,
                                                           bool read_now) {
    DirectoryListingScope* scope = t_listings;
    if (!scope) return std::nullopt;
    if (read_now) return scope->listing(directory, true).fingerprint;
    const auto it = scope->listings_.find(directory);
    if (it == scope->listings_.end() || !it->second->read) return std::nullopt;
    return it->second->fingerprint;
}

bool DirectoryListingScope::is_regular_file(const std::string& path) {
    if (DirectoryListingScope* scope = t_listings) {
        const size_t slash = path.rfind('/');
        const std::string directory =
            slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/")
                                                                       : path.substr(0, slash);
        const std::string_view name = slash == std::string::npos
                                          ? std::string_view(path)
                                          : std::string_view(path).substr(slash + 1);
        const Listing& l = scope->listing(directory);
        if (l.answers_absence && !l.lists(name)) return false;
    }
    return stat_regular_file(path);
}

CandidateResult candidate_paths(std::string_view directory, std::string_view name,
                                std::initializer_list<std::string_view> extensions,
                                bool import_only) {
    CandidateResult out;
    const std::string_view suffix = import_only ? ".import" : "";
    std::string dir_part, base(name);
    if (size_t slash = base.rfind('/'); slash != std::string::npos) {
        dir_part = base.substr(0, slash + 1);
        base = base.substr(slash + 1);
    }
    for (std::string_view ext : extensions) {
        for (bool partial : {true, false}) {
            std::string file = dir_part + (partial ? "_" : "") + base + std::string(suffix) + "." +
                               std::string(ext);
            std::string path = join(directory, file);
            if (!DirectoryListingScope::is_regular_file(path)) continue;
            if (out.path) {
                out.ambiguous = true;
                out.path.reset();
                return out;
            }
            out.path = std::move(path);
        }
    }
    return out;
}

LoadPathImporter::LoadPathImporter(std::vector<std::string> load_paths,
                                   std::shared_ptr<deps::DependencyState> state)
    : load_paths_(std::move(load_paths)), state_(std::move(state)) {}

namespace {
std::optional<std::string> real_path(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return std::nullopt;
    std::string out(resolved);
    std::free(resolved);
    return out;
}
}  // namespace

void LoadPathImporter::confine_to(const std::vector<std::string>& folders) {
    std::vector<std::string> roots;
    for (const std::string& folder : folders) {
        std::optional<std::string> real = real_path(folder.empty() ? std::string(".") : folder);
        if (!real) continue;
        if (real->size() > 1) *real += '/';  // "/" already ends in one
        roots.push_back(std::move(*real));
    }
    roots_ = std::move(roots);
}

std::string LoadPathImporter::outside_message(std::string_view url) {
    return "Can't load \"" + std::string(url) +
           "\": it lies outside the stylesheet's folder and load paths.";
}

std::optional<bool> LoadPathImporter::admitted(const std::string& path) const {
    if (!roots_) return true;
    // Decided on the file the path leads to, so that neither "..", an absolute path nor a link
    // inside a folder reaches a file outside.
    const std::optional<std::string> real = real_path(path);
    if (!real) return std::nullopt;
    return std::any_of(roots_->begin(), roots_->end(),
                       [&](const std::string& root) { return real->starts_with(root); });
}

ImportResult<std::string> LoadPathImporter::canonicalize(std::string_view url,
                                                         const ImportContext& context) {
    std::string containing_storage;
    std::string_view containing_dir;
    if (context.containing_url && !context.containing_url->empty()) {
        const std::string& from = *context.containing_url;
        // A canonical URL is absolute and normal: its folder ends at its last "/".
        if (already_absolute_normal(from)) {
            const size_t slash = from.rfind('/');
            containing_dir = std::string_view(from).substr(0, slash == 0 ? 1 : slash);
        } else {
            containing_storage = fs::path(from).parent_path().string();
            containing_dir = containing_storage;
        }
    }
    ambiguous_ = false;
    // The containing file's folder first, then the load paths.
    for (size_t i = 0; i <= load_paths_.size(); ++i) {
        const std::string_view directory =
            i == 0 ? containing_dir : std::string_view(load_paths_[i - 1]);
        std::optional<std::string> path = resolve_in_directory(directory, url, context.from_import);
        if (ambiguous_) return ImportResult<std::string>::not_found();
        if (!path) continue;
        const std::optional<bool> admit = admitted(*path);
        if (!admit) return ImportResult<std::string>::not_found();
        if (!*admit) return ImportResult<std::string>::failed(outside_message(url));
        bool through_load_path = i > 0;
        bool pulled_by_dependency =
            context.containing_url && state_ && state_->contains(*context.containing_url);
        if (state_ && (through_load_path || pulled_by_dependency)) state_->insert(*path);
        return ImportResult<std::string>::found(std::move(*path));
    }
    return ImportResult<std::string>::not_found();
}

namespace {
// A directory's answer for a name, and the fingerprints of the directories that decided it.
struct KeptResolution {
    std::optional<std::string> path;
    bool ambiguous = false;
    std::vector<std::pair<std::string, uint64_t>> looked_in;
};
// At most this many answers are kept on a thread; the memory starts over when full.
constexpr size_t kKeptResolutions = 4096;
struct KeptResolutions {
    std::unordered_map<std::string, KeptResolution> answers;
    // The directories those answers were made in, or that a compilation looked in without
    // reading them (true: read at the first lookup in the next), and the ones whose listing
    // could not answer (false: not read early again).
    std::unordered_map<std::string, bool> directories;
    // Where a key is put together to look it up: most lookups find their answer, and a key is
    // copied only to keep a new one.
    std::string key_room;
};
KeptResolutions& kept_resolutions() { return arena::ThreadRecord<KeptResolutions>::get(); }
}  // namespace

size_t LoadPathImporter::kept_answers_for_testing() {
    return kept_resolutions().answers.size();
}

std::optional<std::string> LoadPathImporter::resolve_in_directory(std::string_view directory,
                                                                  std::string_view url,
                                                                  bool from_import) {
    std::string normalized_storage;
    std::string_view normalized = url;
    if (!already_normal_url(url)) {
        normalized_storage = normalize_url(url);
        normalized = normalized_storage;
    }
    std::string_view parent, name = normalized;
    if (size_t slash = normalized.rfind('/'); slash != std::string_view::npos) {
        parent = normalized.substr(0, slash == 0 ? 1 : slash);
        name = normalized.substr(slash + 1);
    }
    if (name.empty() || name == ".." || name == "." || !util::is_valid_utf8(name)) {
        parent = {};
        name = normalized;
    }
    const std::string dir = parent.empty() ? std::string(directory) : join(directory, parent);
    std::vector<std::string> looked_in;
    KeptResolutions& kept_answers = kept_resolutions();
    // Only an absolute directory's answer is the same wherever the process stands, and a name
    // with a "/" looks in more directories than its answer notes.
    if (!dir.starts_with('/') || name.find('/') != std::string::npos)
        return resolve_name(dir, std::string(name), from_import, nullptr);
    // A listing is read once per compilation: the fingerprint found here holds for `dir` below.
    const auto known = kept_answers.directories.find(dir);
    const bool read_now = known != kept_answers.directories.end() && known->second;
    const std::optional<uint64_t> dir_print = DirectoryListingScope::fingerprint(dir, read_now);
    if (!dir_print) {
        // A directory looked in only a few times is read whole in the next compilation, so
        // that its answers are kept from then on, unless its listing was found not to answer.
        if (known != kept_answers.directories.end())
            known->second = false;
        else if (const std::optional<bool> listed = DirectoryListingScope::listed(dir);
                 listed && kept_answers.directories.size() < kKeptResolutions)
            kept_answers.directories.emplace(dir, !*listed);
        return resolve_name(dir, std::string(name), from_import, nullptr);
    }
    auto print_of = [&](const std::string& d) {
        return d == dir ? dir_print : DirectoryListingScope::fingerprint(d);
    };

    std::string& key = kept_answers.key_room;
    key.clear();
    key += dir;
    key += '\0';
    key += name;
    key += '\0';
    key += from_import ? '1' : '0';
    if (auto kept = kept_answers.answers.find(key); kept != kept_answers.answers.end()) {
        const KeptResolution& r = kept->second;
        bool same = true;
        for (const auto& [d, print] : r.looked_in)
            if (print_of(d) != print) {
                same = false;
                break;
            }
        if (same) {
            if (r.ambiguous) ambiguous_ = true;
            return r.path;
        }
    }
    std::optional<std::string> path = resolve_name(dir, std::string(name), from_import, &looked_in);
    KeptResolution r{path, ambiguous_, {}};
    for (const std::string& d : looked_in) {
        // Each was read before it was looked in, so a change since then shows in the next one.
        const std::optional<uint64_t> print = DirectoryListingScope::fingerprint(d);
        if (!print) return path;
        r.looked_in.emplace_back(d, *print);
    }
    if (kept_answers.answers.size() >= kKeptResolutions) {
        kept_answers.answers.clear();
        kept_answers.directories.clear();
    }
    kept_answers.answers.insert_or_assign(key, std::move(r));
    kept_answers.directories.insert_or_assign(dir, true);
    return path;
}

std::optional<std::string> LoadPathImporter::resolve_name(const std::string& dir,
                                                          const std::string& name,
                                                          bool from_import,
                                                          std::vector<std::string>* looked_in) {
    std::vector<bool> variants;
    if (from_import) variants.push_back(true);
    variants.push_back(false);

    auto finish = [&](const CandidateResult& r) -> std::optional<std::string> {
        if (r.ambiguous) ambiguous_ = true;
        if (!r.path) return std::nullopt;
        return absolute_normal(*r.path);
    };
    auto found = [](const CandidateResult& r) { return r.path || r.ambiguous; };

    // A directory that decides the answer is read before it is looked in.
    auto look_in = [looked_in](const std::string& d) {
        if (!looked_in) return;
        looked_in->push_back(d);
        (void)DirectoryListingScope::fingerprint(d);
    };
    look_in(dir);
    if (ends_with_extension(name, ".css"))
        return finish(candidate_paths(dir, name.substr(0, name.size() - 4), {"css"}, false));
    for (std::string_view ext : {std::string_view(".scss"), std::string_view(".sass")}) {
        if (!ends_with_extension(name, ext)) continue;
        const std::string stem = name.substr(0, name.size() - ext.size());
        for (bool import_only : variants) {
            CandidateResult r = candidate_paths(dir, stem, {ext.substr(1)}, import_only);
            if (found(r)) return finish(r);
        }
        return std::nullopt;
    }
    for (bool import_only : variants) {
        CandidateResult r = candidate_paths(dir, name, {"scss", "sass"}, import_only);
        if (found(r)) return finish(r);
    }
    if (CandidateResult r = candidate_paths(dir, name, {"css"}, false); found(r)) return finish(r);
    const std::string index_dir = join(dir, name);
    look_in(index_dir);
    for (bool import_only : variants) {
        CandidateResult r = candidate_paths(index_dir, "index", {"scss", "sass"}, import_only);
        if (found(r)) return finish(r);
    }
    return std::nullopt;
}

// Only a regular file is read, opened without blocking (a FIFO or device put in place after the
// lookup never stalls the compile), and never more than the size limit.
namespace {
// Set while `load_leaving_utf8_check` asks the importer: the load is the caller's own, on this
// thread, so an importer wrapping this one and overriding `load` still answers it.
thread_local bool t_utf8_check_left_to_caller = false;
}  // namespace

ImportResult<LoadedStylesheet> load_leaving_utf8_check(Importer& importer,
                                                       std::string_view canonical_url) {
    struct Scope {
        bool previous = std::exchange(t_utf8_check_left_to_caller, true);
        ~Scope() { t_utf8_check_left_to_caller = previous; }
    } scope;
    return importer.load(canonical_url);
}

std::string LoadPathImporter::not_utf8_message(std::string_view canonical_url) {
    return "Cannot read " + std::string(canonical_url) + ": stream did not contain valid UTF-8";
}

namespace {
// Texts of files read before, kept on the thread.
struct KeptText {
    FileStamp stamp;
    util::SharedString text;
    bool valid_utf8 = false;  // checked and found UTF-8
};
constexpr size_t kKeptTextBytes = size_t{4} << 20;
constexpr size_t kKeptTexts = 4096;
struct KeptTexts {
    std::unordered_map<std::string, KeptText> files;
    size_t bytes = 0;
    size_t reads = 0;  // files opened and read, for tests
};
KeptTexts& kept_texts() { return arena::ThreadRecord<KeptTexts>::get(); }

uint8_t syntax_of_url(std::string_view canonical_url) {
    std::string_view last = canonical_url.substr(canonical_url.rfind('/') + 1);
    std::string ext;
    if (size_t dot = last.rfind('.'); dot != std::string_view::npos && dot != 0)
        ext = util::to_ascii_lowercase(last.substr(dot + 1));
    return ext == "css" ? 2 : ext == "sass" ? 1 : 0;
}
}  // namespace

size_t LoadPathImporter::kept_texts_for_testing() {
    return kept_texts().files.size();
}
size_t LoadPathImporter::files_read_for_testing() {
    return kept_texts().reads;
}
size_t LoadPathImporter::folders_read_for_testing() {
    return kept_listings().reads;
}
int64_t LoadPathImporter::set_settled_seconds_for_testing(int64_t seconds) {
    return std::exchange(t_settled_seconds, seconds);
}

ImportResult<LoadedStylesheet> LoadPathImporter::load(std::string_view canonical_url) {
    const bool check_utf8 = !t_utf8_check_left_to_caller;
    const std::string path(canonical_url);
    // Also a text kept from an earlier compilation, which another folder may have admitted.
    const std::optional<bool> admit = admitted(path);
    if (!admit) return ImportResult<LoadedStylesheet>::not_found();
    if (!*admit) return ImportResult<LoadedStylesheet>::failed(outside_message(path));
    KeptTexts& kept = kept_texts();
    if (auto it = kept.files.find(path); it != kept.files.end()) {
        struct stat st {};
        KeptText& k = it->second;
        if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && FileStamp(st) == k.stamp) {
            if (check_utf8 && !k.valid_utf8) {
                if (!util::is_valid_utf8(k.text.view()))
                    return ImportResult<LoadedStylesheet>::failed(not_utf8_message(canonical_url));
                k.valid_utf8 = true;
            }
            LoadedStylesheet out;
            out.text = k.text;
            out.utf8_unchecked = !k.valid_utf8;
            out.syntax = syntax_of_url(canonical_url);
            return ImportResult<LoadedStylesheet>::found(std::move(out));
        }
        kept.bytes -= k.text.size();
        kept.files.erase(it);
    }
    auto fail = [&](std::string_view why) {
        return ImportResult<LoadedStylesheet>::failed("Cannot read " + path + ": " +
                                                      std::string(why));
    };
    ++kept.reads;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT) return ImportResult<LoadedStylesheet>::not_found();
        return fail(std::strerror(errno));
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail(std::strerror(errno));
    if (S_ISDIR(st.st_mode)) return fail(std::strerror(EISDIR));
    if (!S_ISREG(st.st_mode)) return fail("not a regular file");
    if (st.st_size > kMaxStylesheetBytes) return fail("file too large");
    LoadedStylesheet out;
    auto read_some = [fd](char* to, size_t n) {
        for (;;) {
            const ssize_t got = ::read(fd, to, n);
            if (got >= 0 || errno != EINTR) return got;
        }
    };
    // The file is read straight into the text its module keeps, sized by what the file holds
    // now; one that turns out longer goes on below, through a buffer.
    bool longer = st.st_size == 0;
    if (!longer) {
        auto* block = util::text_blocks::Filled::make(static_cast<size_t>(st.st_size));
        util::SharedString text = util::SharedString::adopt(block);
        size_t filled = 0;
        while (filled < block->room()) {
            const ssize_t n = read_some(block->bytes() + filled, block->room() - filled);
            if (n < 0) return fail(std::strerror(errno));
            if (n == 0) break;
            filled += static_cast<size_t>(n);
        }
        block->set_size(filled);
        if (filled == block->room()) {
            char next;
            const ssize_t n = read_some(&next, 1);
            if (n < 0) return fail(std::strerror(errno));
            if (n > 0) {
                longer = true;
                out.contents.reserve(filled + sizeof next);
                out.contents.assign(block->view());
                out.contents += next;
            }
        }
        if (!longer) out.text = filled ? std::move(text) : util::SharedString();
    }
    if (longer) {
        char buffer[65536];
        for (;;) {
            const ssize_t n = read_some(buffer, sizeof buffer);
            if (n < 0) return fail(std::strerror(errno));
            if (n == 0) break;
            out.contents.append(buffer, static_cast<size_t>(n));
            if (out.contents.size() > static_cast<size_t>(kMaxStylesheetBytes))
                return fail("file too large");
        }
    }
    if (!check_utf8)
        out.utf8_unchecked = true;
    else if (!util::is_valid_utf8(out.view()))
        return ImportResult<LoadedStylesheet>::failed(not_utf8_message(canonical_url));
    out.syntax = syntax_of_url(canonical_url);
    // A file that grew while it was read is read again next time.
    const size_t bytes = out.text.size();
    const bool whole = !longer || (st.st_size == 0 && out.contents.empty());
    if (whole && bytes <= kKeptTextBytes && settled(st) && on_local_file_system(fd)) {
        if (kept.bytes + bytes > kKeptTextBytes || kept.files.size() >= kKeptTexts) {
            kept.files.clear();
            kept.bytes = 0;
        }
        kept.files.insert_or_assign(path, KeptText{FileStamp(st), out.text, check_utf8});
        kept.bytes += bytes;
    }
    return ImportResult<LoadedStylesheet>::found(std::move(out));
}

}  // namespace lirra::importer
