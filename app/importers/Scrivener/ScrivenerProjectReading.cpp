// The binder file, the compile settings, the comment files and the project properties of a
// Scrivener project.
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <functional>

#include "app/importers/Scrivener/ScrivenerBinderItem.h"
#include "app/importers/Scrivener/ScrivenerProjectFiles.h"
#include "app/importers/XMLEventParser.h"
#include "app/importers/Scrivener/ScrivenerImporter.h"
#include "platform/core/Log.h"
#include "platform/core/MarkdownLiterals.h"
#include "platform/core/RTFReader.h"
#include "platform/core/Regex.h"

using namespace scrivener_files;

namespace {

QString trimmed(const QString& s) { return s.trimmed(); }

// Owns the parsed tree. root and each xmlNode pointer reached from it point into doc, so none of
// them may be used once the Binder is gone; the callers here keep it alive while they walk and
// hand out only copied strings.
struct Binder {
    XMLDocPtr doc;
    xmlNode* root = nullptr;
    bool isV3 = false;
};

// Gives nothing when the file is refused by the size or location rules, or is not well-formed. The
// folder that holds the .scrivx counts as the project, so a link that leads out of that folder is
// refused. In a returned Binder root is not null, because parseXMLTree rejects a document without
// a root element.
std::optional<Binder> readBinder(const QString& scrivxPath) {
    const std::optional<QByteArray> bytes = readRegularFile(scrivxPath, QFileInfo(scrivxPath).path());
    if (!bytes) return std::nullopt;
    Binder b;
    b.doc = parseXMLTree(*bytes);
    if (!b.doc) return std::nullopt;
    b.root = rootElement(b.doc.get());
    bool ok = false;
    const double version = attribute(b.root, "Version").trimmed().toDouble(&ok);
    // "2.0" gives true and "1.0" gives false. A missing or non-numeric Version leaves ok false and
    // is handled as the older layout.
    b.isV3 = ok && version > 1.5;
    return b;
}

// Looks only at BinderItem elements directly inside a Binder element of the root; nested items are
// reached through childItems.
QList<xmlNode*> topLevelItems(const Binder& b) {
    QList<xmlNode*> items;
    forEachChildElement(b.root, "Binder", [&](xmlNode* binder) {
        forEachChildElement(binder, "BinderItem", [&](xmlNode* item) { items.append(item); });
    });
    return items;
}

// "Children/BinderItem", else "*/BinderItem".
QList<xmlNode*> childItems(xmlNode* element, bool fallbackToAnyParent) {
    QList<xmlNode*> items;
    forEachChildElement(element, "Children", [&](xmlNode* children) {
        forEachChildElement(children, "BinderItem", [&](xmlNode* item) { items.append(item); });
    });
    // The fallback runs only when no Children element held an item. It then accepts items wrapped
    // in an element of some other name, still exactly one level down, so grandchildren are not
    // pulled up.
    if (items.isEmpty() && fallbackToAnyParent)
        forEachChildElement(element, "*", [&](xmlNode* any) {
            forEachChildElement(any, "BinderItem", [&](xmlNode* item) { items.append(item); });
        });
    return items;
}

// The two layouts name the attribute differently. Sets of selected identifiers have to come from
// the same project, since they are compared with this value as plain text. It is empty when the
// attribute is missing.
QString identifierOf(xmlNode* element, bool isV3) {
    return attribute(element, isV3 ? "UUID" : "ID");
}

// An identifier goes into a path only as one plain name inside the project.
bool isPlainIdentifier(const QString& id) {
    // The value becomes a folder name or a file name below Files, so separators and ".." would let
    // it point elsewhere. The test for ".." is a plain search: "a..b" is refused as well.
    return !id.isEmpty() && !id.contains(QLatin1Char('/')) && !id.contains(QLatin1Char('\\')) &&
           !id.contains(QLatin1String("..")) && !id.contains(QChar(0));
}

QString titleFromBinderElement(xmlNode* element) {
    // The first child in document order with one of the three names decides, even when its text is
    // empty; a later one is not consulted. Callers see a missing and an empty title alike, as an
    // empty string.
    for (xmlNode* c = element ? element->children : nullptr; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE) continue;
        const QString name = elementName(c);
        if (name == QLatin1String("Title") || name == QLatin1String("title") ||
            name == QLatin1String("TitleString"))
            return stringValue(c);
    }
    return QStringLiteral("");
}

// An item without MetaData or without the flag counts as included. When the flag is there, only
// "yes" in some letter case, with outer whitespace ignored, means true; an empty flag or "No"
// means false.
bool includeInCompileForElement(xmlNode* element) {
    xmlNode* meta = firstChildElement(element, "MetaData");
    xmlNode* flag = meta ? firstChildElement(meta, "IncludeInCompile") : nullptr;
    if (!flag) return true;
    return stringValue(flag).trimmed().compare(QLatin1String("Yes"), Qt::CaseInsensitive) == 0;
}

// Builds the path without checking that the file exists. Identifier 7 gives Files/Docs/7.rtf in
// the older layout, and A1 gives Files/Data/A1/content.rtf in the newer one. A refused identifier
// gives an empty path, which callers must take as no file.
QString rtfPathForBinderElement(xmlNode* element, const QString& projectPath, bool isV3) {
    const QString id = identifierOf(element, isV3);
    if (!isPlainIdentifier(id)) return QStringLiteral("");
    QDir project(projectPath);
    return isV3 ? project.filePath(QStringLiteral("Files/Data/%1/content.rtf").arg(id))
                : project.filePath(QStringLiteral("Files/Docs/%1.rtf").arg(id));
}

// The element itself is tested too, not just what lies below it. Children are gathered with the
// same fallback that the file list uses, so that the answer fits the documents the list can reach.
bool hasSelectedDescendant(xmlNode* element, const QSet<QString>& selected, bool isV3) {
    // Iterative: nesting is bounded by the parser, but binders can be wide and deep.
    QList<xmlNode*> stack{element};
    while (!stack.isEmpty()) {
        xmlNode* e = stack.takeLast();
        if (ScrivenerImporter::isTextBinderType(attribute(e, "Type"))) {
            const QString id = identifierOf(e, isV3);
            if (!id.isEmpty() && selected.contains(id)) return true;
        }
        stack.append(childItems(e, true));
    }
    return false;
}

// Builds the tree for display and selection by recursion, each level one deeper than its parent.
// The parser's limit on nesting also bounds this recursion. Children are taken only from Children
// elements here, without the fallback.
std::shared_ptr<ScrivenerBinderItem> binderItemFromElement(xmlNode* element,
                                                            const QString& projectPath,
                                                            unsigned depth, bool isV3,
                                                            bool isSectionRoot) {
    auto item = std::make_shared<ScrivenerBinderItem>();
    item->type = attribute(element, "Type");
    item->uuid = identifierOf(element, isV3);
    item->title = titleFromBinderElement(element);
    // An untitled item shows its type instead, for example "Text".
    if (item->title.isEmpty()) item->title = item->type;
    item->depth = depth;
    item->isBinderSectionRoot = isSectionRoot;
    item->isFolder = ScrivenerImporter::isFolderBinderType(item->type);
    const bool isText = ScrivenerImporter::isTextBinderType(item->type);
    item->isSelectable = item->isFolder || isText;
    item->includeInCompile = includeInCompileForElement(element);
    if (isText) {
        const QString rtf = rtfPathForBinderElement(element, projectPath, isV3);
        // An identifier that cannot be used in a path leaves rtf empty, and the item then counts
        // as having no file. For items that are not text the field is not set here.
        item->rtfExists = !rtf.isEmpty() && QFileInfo::exists(rtf);
    }
    for (xmlNode* child : childItems(element, false))
        if (auto c = binderItemFromElement(child, projectPath, depth + 1, isV3, false))
            item->children.append(c);
    return item;
}

// Anchored at the start only, so text that begins with a UUID and goes on also matches. The static
// object is built on the first call and shared afterwards.
const platform::Regex& uuidShape() {
    static const platform::Regex re(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}"),
        platform::RegexCaseInsensitive);
    return re;
}

}  // namespace

// TrashFolder is deliberately absent from this list but present in isBinderRootFolderType, so the
// two tests are not interchangeable: this one decides what can be selected, the other which
// folders get no heading.
bool ScrivenerImporter::isFolderBinderType(const QString& t) {
    return t == QLatin1String("Folder") || t == QLatin1String("RootFolder") ||
           t == QLatin1String("DraftFolder") || t == QLatin1String("ResearchFolder");
}
bool ScrivenerImporter::isBinderRootFolderType(const QString& t) {
    return t == QLatin1String("DraftFolder") || t == QLatin1String("ResearchFolder") ||
           t == QLatin1String("TrashFolder");
}
bool ScrivenerImporter::isBinderSectionType(const QString& t) {
    return t == QLatin1String("DraftFolder") || t == QLatin1String("ResearchFolder");
}
bool ScrivenerImporter::isTextBinderType(const QString& t) { return t == QLatin1String("Text"); }

QString ScrivenerImporter::scrivxPathForProject(const QString& projectPath) {
    // QDir takes an empty path as the current directory, so without this test the scan below would
    // search there.
    if (projectPath.isEmpty()) return {};
    const QFileInfo package(projectPath);
    // completeBaseName drops only the last extension: "My.Novel.scriv" leads to "My.Novel.scrivx".
    // The scan below covers a package that was renamed from outside and whose binder file kept its
    // old name.
    const QString candidate =
        QDir(projectPath).filePath(package.completeBaseName() + QStringLiteral(".scrivx"));
    if (QFileInfo(candidate).isFile()) return candidate;
    const QFileInfoList entries = QDir(projectPath).entryInfoList(QDir::Files | QDir::Hidden, QDir::Unsorted);
    for (const QFileInfo& entry : entries)
        if (entry.suffix().toLower() == QLatin1String("scrivx")) return entry.filePath();
    return {};
}

// Nothing is returned when there is no readable binder or no Identifier attribute. An attribute
// that is present but empty still gives a value, the empty string.
std::optional<QString> ScrivenerImporter::projectIdentifierForScrivenerPath(const QString& projectPath) {
    const QString scrivx = scrivxPathForProject(projectPath);
    if (scrivx.isEmpty()) return std::nullopt;
    std::optional<Binder> b = readBinder(scrivx);
    if (!b || !hasAttribute(b->root, "Identifier")) return std::nullopt;
    return attribute(b->root, "Identifier");
}

// Nothing means that the binder was not found or could not be read; an empty list means that it
// was read but no top-level item qualified. Trash is left out in both modes.
std::optional<QList<std::shared_ptr<ScrivenerBinderItem>>>
ScrivenerImporter::binderSectionsForProjectPath(const QString& projectPath, bool draftOnly) const {
    const QString scrivx = scrivxPathForProject(projectPath);
    if (scrivx.isEmpty()) return std::nullopt;
    std::optional<Binder> b = readBinder(scrivx);
    if (!b) return std::nullopt;
    QList<std::shared_ptr<ScrivenerBinderItem>> sections;
    for (xmlNode* item : topLevelItems(*b)) {
        const QString type = attribute(item, "Type");
        if (type == QLatin1String("TrashFolder")) continue;
        if (draftOnly && type != QLatin1String("DraftFolder")) continue;
        // Top-level items start at depth 0 here, whereas rtfFileListForScrivx starts at 1. Depths
        // from the two must not be mixed.
        sections.append(binderItemFromElement(item, projectPath, 0, b->isV3, isBinderSectionType(type)));
    }
    return sections;
}

// Takes only the draft section, and in it only items that are marked for compiling and have an
// identifier. Research items therefore start unselected.
QSet<QString> ScrivenerImporter::defaultSelectedUUIDsForBinderSections(
    const QList<std::shared_ptr<ScrivenerBinderItem>>& sections) {
    QSet<QString> selected;
    for (const auto& section : sections) {
        if (!section || section->type != QLatin1String("DraftFolder")) continue;
        for (const ScrivenerBinderItem* item : section->flattenedSelectableItems())
            if (item->includeInCompile && !item->uuid.isEmpty()) selected.insert(item->uuid);
    }
    return selected;
}

// Flattens the binder into one list in reading order, with two kinds of entry: documents, which
// carry a path and a uuid, and folder headings, which carry isFolder. It also adds titles and
// anchors to uuidToTitleMap and uuidToAnchorMap, without clearing them first. An unreadable binder
// gives an empty list.
QList<QVariantMap> ScrivenerImporter::rtfFileListForScrivx(const QString& scrivxPath,
                                                           const QString& projectPath,
                                                           bool useHeaders,
                                                           const QSet<QString>& selected) {
    QList<QVariantMap> files;
    std::optional<Binder> b = readBinder(scrivxPath);
    if (!b) return files;
    const bool isV3 = b->isV3;

    // Each document is compiled once: a binder that lists one identifier many times would
    // otherwise convert and hold its text again for every listing, a small project growing
    // without bound.
    QSet<QString> listed;
    qsizetype relisted = 0;
    auto addTextEntry = [&](xmlNode* element, unsigned depth) {
        if (!isTextBinderType(attribute(element, "Type"))) return;
        const QString id = identifierOf(element, isV3);
        if (id.isEmpty() || !selected.contains(id)) return;
        if (listed.contains(id)) {
            ++relisted;
            return;
        }
        // Recorded before it is known whether an entry results, so the first listing of an
        // identifier settles the matter: if it has neither title nor file, a later listing is not
        // tried in its place.
        listed.insert(id);
        QString title = titleFromBinderElement(element);
        if (title.isEmpty()) {
            // For an untitled item the text of its first child that is not blank serves as a
            // title. Whitespace from indentation comes as text nodes and has to be skipped to
            // reach that child.
            xmlNode* first = element->children;
            while (first && (first->type == XML_TEXT_NODE && xmlIsBlankNode(first))) first = first->next;
            const QString value = first ? stringValue(first) : QString();
            // That first child is often not a title at all, so text that contains the identifier,
            // begins with a UUID, or is merely a flag or element name is rejected. An item with no
            // such child gives an empty value and is rejected too.
            const bool unusable = value.isEmpty() || value.contains(id) ||
                                  uuidShape().firstMatch(value).has_value() ||
                                  value == QLatin1String("Yes") || value == QLatin1String("No") ||
                                  value == QLatin1String("IncludeInCompile") ||
                                  value == QLatin1String("MetaData");
            if (!unusable) title = value;
        }
        if (!title.isEmpty()) {
            uuidToTitleMap.insert(id, title);
            uuidToAnchorMap.insert(id, slugifyAnchor(title));
        }
        const QString path = rtfPathForBinderElement(element, projectPath, isV3);
        QString label, status;
        QVariantMap customMeta;
        if (xmlNode* meta = firstChildElement(element, "MetaData")) {
            // Names are compared and stored in lower case, so a repeated name keeps its last
            // value. The compile flag is dropped because selection is decided by the caller's set,
            // not by this flag.
            forEachChildElement(meta, "*", [&](xmlNode* m) {
                const QString name = elementName(m).toLower();
                const QString value = trimmed(stringValue(m));
                if (name == QLatin1String("label")) label = value;
                else if (name == QLatin1String("status")) status = value;
                else if (name != QLatin1String("includeincompile")) customMeta.insert(name, value);
            });
        }
        // A titled document stays in the list even if its file is missing or leads outside the
        // project, so a consumer must be ready for a path that cannot be read, including an empty
        // one. Only an entry with neither title nor file is dropped.
        if (!(isRegularFile(path, projectPath) || !title.isEmpty())) return;
        QVariantMap entry;
        entry.insert(QStringLiteral("path"), path);
        entry.insert(QStringLiteral("title"), title);
        entry.insert(QStringLiteral("depth"), depth);
        entry.insert(QStringLiteral("sectionType"), attribute(element, "SectionType"));
        entry.insert(QStringLiteral("label"), label);
        entry.insert(QStringLiteral("status"), status);
        entry.insert(QStringLiteral("customMeta"), customMeta);
        entry.insert(QStringLiteral("uuid"), id);
        files.append(entry);
    };

    // Writes a parent before its children, which gives the list its reading order. It is a
    // std::function because the lambda has to call itself.
    std::function<void(xmlNode*, unsigned)> expand = [&](xmlNode* element, unsigned depth) {
        if (attribute(element, "Type") == QLatin1String("TrashFolder")) return;
        addTextEntry(element, depth);
        for (xmlNode* child : childItems(element, true)) {
            const QString type = attribute(child, "Type");
            if (type == QLatin1String("TrashFolder")) continue;
            // The heading is added before the folder is expanded, so it stands ahead of its
            // documents. It uses the depth of the parent: under a draft at depth 1 a folder's
            // heading gets 1, a text directly in the draft gets 2, and a text inside that folder
            // gets 3.
            if (useHeaders && isFolderBinderType(type) && !isBinderRootFolderType(type)) {
                const QString title = titleFromBinderElement(child);
                // A folder with no selected text below it gets no heading, as nothing would follow
                // it.
                if (!title.isEmpty() && hasSelectedDescendant(child, selected, isV3)) {
                    QVariantMap heading;
                    heading.insert(QStringLiteral("title"), title);
                    heading.insert(QStringLiteral("depth"), depth);
                    heading.insert(QStringLiteral("isFolder"), true);
                    files.append(heading);
                }
            }
            // A child without a Type is skipped together with everything below it.
            if (type.isEmpty()) continue;
            expand(child, depth + 1);
        }
    };

    for (xmlNode* item : topLevelItems(*b)) {
        const QString type = attribute(item, "Type");
        if (type == QLatin1String("TrashFolder")) continue;
        // The older layout lists only the draft, whatever is selected. The newer one walks each
        // top-level item except the trash and leaves the choice to the selected set.
        if (!isV3 && type != QLatin1String("DraftFolder")) continue;
        expand(item, 1);
    }
    if (relisted > 0)
        DDLogWarn(QStringLiteral("Scrivener: %1 binder entries list a document again; each is compiled once")
                      .arg(relisted));
    return files;
}

// ---- Compile settings ----

QVariantMap ScrivenerImporter::compileSettingsMetadataForProjectPath(const QString& projectPath) {
    // Stays empty when the settings file is missing, refused or malformed, or has no MetaData, so
    // callers need not tell these cases apart. Otherwise element names in lower case are the keys,
    // with "author" and "_mmdmetadata" filled by the steps below.
    QVariantMap meta;
    const std::optional<QByteArray> bytes =
        readRegularFile(QDir(projectPath).filePath(QStringLiteral("Settings/compile.xml")), projectPath);
    if (!bytes) return meta;
    XMLDocPtr doc = parseXMLTree(*bytes);
    if (!doc) return meta;
    xmlNode* settings = firstChildElement(rootElement(doc.get()), "ProjectSettings");
    xmlNode* metaData = settings ? firstChildElement(settings, "MetaData") : nullptr;
    if (!metaData) return meta;
    forEachChildElement(metaData, "*", [&](xmlNode* c) {
        const QString name = elementName(c);
        // These elements hold further elements, and stringValue would run all their text together
        // into one value. Authors and MMDMetaData are read separately below.
        if (name == QLatin1String("MMDMetaData") || name == QLatin1String("FountainTitlePageMetaData") ||
            name == QLatin1String("Authors"))
            return;
        const QString value = trimmed(stringValue(c));
        if (!value.isEmpty()) meta.insert(name.toLower(), value);
    });
    if (xmlNode* authors = firstChildElement(metaData, "Authors")) {
        QString author;
        forEachChildElement(authors, "Author", [&](xmlNode* a) {
            // Keeps the first author whose text is not blank; further ones are ignored.
            if (author.isEmpty()) author = trimmed(stringValue(a));
        });
        if (!author.isEmpty()) meta.insert(QStringLiteral("author"), author);
    }
    const QString fore = meta.value(QStringLiteral("forename")).toString();
    const QString sur = meta.value(QStringLiteral("surname")).toString();
    // Comes after the Authors step on purpose: a forename or surname replaces the author found
    // there. With only one of them set, trimming removes the space left by the join, so "Ann" and
    // an empty surname give "Ann".
    if (!fore.isEmpty() || !sur.isEmpty()) {
        const QString joined = QStringLiteral("%1 %2").arg(fore, sur).trimmed();
        if (!joined.isEmpty()) meta.insert(QStringLiteral("author"), joined);
    }
    if (meta.contains(QStringLiteral("projecttitle")))
        meta.insert(QStringLiteral("projecttitle"), meta.value(QStringLiteral("projecttitle")).toString().trimmed());
    if (xmlNode* mmd = firstChildElement(metaData, "MMDMetaData")) {
        QVariantMap entries;
        // Value elements may sit at different depths, so other elements are searched in turn.
        // Entries lacking a key or text are dropped, and a repeated key keeps its last value.
        std::function<void(xmlNode*)> values = [&](xmlNode* n) {
            forEachChildElement(n, "*", [&](xmlNode* c) {
                if (elementName(c) == QLatin1String("Value")) {
                    const QString key = attribute(c, "Key");
                    const QString value = trimmed(stringValue(c));
                    if (!key.isEmpty() && !value.isEmpty()) entries.insert(key, value);
                } else {
                    values(c);
                }
            });
        };
        values(mmd);
        if (!entries.isEmpty()) meta.insert(QStringLiteral("_mmdmetadata"), entries);
    }
    return meta;
}

// Only the three names tested below are filled in, and they must match exactly, including case;
// any other placeholder yields an empty string. With the title "Dawn" and no author, a value made
// of those two placeholders with " by " between them becomes "Dawn by" after trimming.
QString ScrivenerImporter::resolveCompileMetadataPlaceholderValue(const QString& value,
                                                                  const QVariantMap& compileMeta) {
    if (value.isEmpty()) return QStringLiteral("");
    static const platform::Regex placeholder(QStringLiteral("<\\$([^>]+)>"));
    const QString resolved = placeholder.replaceAll(value, [&](const platform::RegexMatch& m) {
        const QString name = m.captured(value, 1);
        if (name == QLatin1String("projecttitle") || name == QLatin1String("author") ||
            name == QLatin1String("projectabbreviatedtitle"))
            return compileMeta.value(name).toString().trimmed();
        return QString();
    });
    return resolved.trimmed();
}

// "Untitled" is dropped only for the Title key; under another key it is kept as a real value.
bool ScrivenerImporter::shouldIncludeCompileMetadataKey(const QString& key, const QString& value) {
    if (value.isEmpty()) return false;
    return !(key.compare(QLatin1String("Title"), Qt::CaseInsensitive) == 0 &&
             value.compare(QLatin1String("Untitled"), Qt::CaseInsensitive) == 0);
}

// Takes its pairs from the project's own MMD entries if there are some, and otherwise from the
// general title, author and language settings. The two sources are not merged, except for the
// language.
QString ScrivenerImporter::mmdMetadataBlockFromCompileSettings(const QVariantMap& compileMeta) {
    if (compileMeta.isEmpty()) return QStringLiteral("");
    static const QStringList preferred{QStringLiteral("Title"), QStringLiteral("Author"),
                                       QStringLiteral("Language"), QStringLiteral("Date")};
    QList<QPair<QString, QString>> pairs;
    // Looks at pairs as it stands at the time of the call, so it must be called after the branches
    // below have filled it.
    auto has = [&](const QString& key) {
        for (const auto& p : pairs)
            if (p.first == key) return true;
        return false;
    };
    const QVariantMap mmd = compileMeta.value(QStringLiteral("_mmdmetadata")).toMap();
    if (!mmd.isEmpty()) {
        QStringList others;
        for (auto it = mmd.begin(); it != mmd.end(); ++it)
            if (!preferred.contains(it.key())) others << it.key();
        std::sort(others.begin(), others.end(), [](const QString& a, const QString& b) {
            return a.compare(b, Qt::CaseInsensitive) < 0;
        });
        QStringList keys;
        // The match is case-sensitive: a key written "title" is not one of the preferred four and
        // sorts with the others.
        for (const QString& k : preferred)
            if (mmd.contains(k)) keys << k;
        keys << others;
        for (const QString& k : keys) {
            // Placeholders are looked up in the outer compile settings, not among the MMD entries,
            // so an entry cannot refer to another entry.
            const QString v = resolveCompileMetadataPlaceholderValue(mmd.value(k).toString(), compileMeta);
            if (shouldIncludeCompileMetadataKey(k, v)) pairs.append({k, v});
        }
    } else {
        const QString title = compileMeta.value(QStringLiteral("projecttitle")).toString();
        if (!title.isEmpty() && title.compare(QLatin1String("Untitled"), Qt::CaseInsensitive) != 0)
            pairs.append({QStringLiteral("Title"), title});
        const QString author = compileMeta.value(QStringLiteral("author")).toString();
        if (!author.isEmpty()) pairs.append({QStringLiteral("Author"), author});
        const QString language = compileMeta.value(QStringLiteral("ebooklanguage")).toString();
        if (!language.isEmpty()) pairs.append({QStringLiteral("Language"), language});
    }
    const QString language = compileMeta.value(QStringLiteral("ebooklanguage")).toString();
    // Fills in a language for MMD entries that have none, or whose Language resolved to nothing.
    // In the other branch it has already been added, and has() prevents a second line.
    if (!language.isEmpty() && !has(QStringLiteral("Language")))
        pairs.append({QStringLiteral("Language"), language});
    if (pairs.isEmpty()) return QStringLiteral("");
    // Preferred keys first, then the others sorted ignoring case.
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) {
        const qsizetype ia = preferred.indexOf(a.first), ib = preferred.indexOf(b.first);
        // The preferred keys rank 0 to 3 and the rest share 99. This moves the Language appended
        // above into place: Title, Zeta, Language becomes Title (0), Language (2), Zeta (99). Two
        // keys outside the four fall through to the alphabetical comparison.
        if (ia >= 0 || ib >= 0) return (ia < 0 ? 99 : ia) < (ib < 0 ? 99 : ib);
        return a.first.compare(b.first, Qt::CaseInsensitive) < 0;
    });
    // Keys and values are the project's text: each on its one line, so none ends the block, and
    // escaped, so none becomes markup where a processor writes metadata into the page.
    QStringList lines;
    for (const auto& p : pairs)
        lines << QStringLiteral("%1: %2").arg(p.first.simplified(),
                                              platform::markdown::escapedText(p.second.simplified()));
    // The blank line closes the metadata block, so the text that follows is not read as part of
    // it. With no pairs the method has already returned an empty string, without a stray blank
    // line.
    return lines.join(QLatin1Char('\n')) + QStringLiteral("\n\n");
}

// ---- Comments and project properties ----

namespace {

// Gathers one comment at a time: the start tag resets the fields, the text accumulates, and the
// end tag stores the entry under its ID. Use a fresh object for each file, as comments is not
// cleared between parses.
class ScrivenerCommentsParserDelegate : public importers::XMLEventDelegate {
  public:
    QVariantMap comments;

    void didStartElement(const QString& name, const importers::XMLAttributes& attrs) override {
        if (name != QLatin1String("Comment")) return;
        m_inComment = true;
        // A null string stands for a missing ID and makes the end tag drop the comment, since
        // there would be no key to store it under.
        m_id = webimport::attributeValue(attrs, QStringLiteral("ID")).value_or(QString());
        m_text = QStringLiteral("");
        // A missing attribute is an empty optional, which compares unequal to "Yes" and so gives
        // false.
        m_isFootnote = webimport::attributeValue(attrs, QStringLiteral("Footnote")) == QStringLiteral("Yes");
        const std::optional<QString> number = webimport::attributeValue(attrs, QStringLiteral("Number"));
        m_number = number.value_or(QString());
        m_hasNumber = number.has_value();
    }
    void foundCharacters(const QString& text) override {
        // An event parser may deliver one run of text in several pieces, so they are appended.
        // Text of elements nested in the comment is included as well.
        if (m_inComment) m_text += text;
    }
    void didEndElement(const QString& name) override {
        if (name != QLatin1String("Comment")) return;
        m_inComment = false;
        if (!m_id.isNull()) {
            QString text = m_text.trimmed();
            // The test relies on the trimming above, since whitespace before the RTF header would
            // hide it. If the conversion yields nothing, the raw text is kept rather than losing
            // the comment.
            if (text.startsWith(QLatin1String("{\\rtf"))) {
                const QString plain = platform::RTFReader::plainTextFromRTF(text.toUtf8());
                if (!plain.isEmpty()) text = plain;
            }
            QVariantMap entry;
            entry.insert(QStringLiteral("text"), text);
            entry.insert(QStringLiteral("isFootnote"), m_isFootnote);
            // The key is present only when the file gave a Number, so a reader can tell a missing
            // number from an empty one.
            if (m_hasNumber) entry.insert(QStringLiteral("number"), m_number);
            comments.insert(m_id, entry);
        }
        m_id = QString();
        m_text.clear();
        m_isFootnote = false;
        m_number.clear();
        m_hasNumber = false;
    }

  private:
    bool m_inComment = false;
    QString m_id, m_text, m_number;
    bool m_isFootnote = false, m_hasNumber = false;
};

class ScrivenerMetadataParserDelegate : public importers::XMLEventDelegate {
  public:
    QMap<QString, QString> metadata;

    void didStartElement(const QString& name, const importers::XMLAttributes&) override {
        if (name == QLatin1String("ProjectProperties")) {
            m_inProperties = true;
        } else if (m_inProperties) {
            // An inner element takes the place of the one around it, so only the innermost
            // elements are stored: for A holding B, B gets an entry, and at the end of A the name
            // no longer matches. Resetting m_element also keeps whitespace between elements out of
            // the next value.
            m_element = name;
            m_value = QStringLiteral("");
        }
    }
    void foundCharacters(const QString& text) override {
        if (m_inProperties && !m_element.isNull()) m_value += text;
    }
    void didEndElement(const QString& name) override {
        if (name == QLatin1String("ProjectProperties")) {
            m_inProperties = false;
        } else if (m_inProperties && name == m_element) {
            metadata.insert(name.toLower(), m_value.trimmed());
            m_element = QString();
            m_value.clear();
        }
    }

  private:
    bool m_inProperties = false;
    QString m_element, m_value;
};

importers::XMLParseOptions projectXMLOptions() {
    importers::XMLParseOptions o;
    o.refuseDoctype = false;  // accepted without its DTD; an entity declaration stops the read
    return o;
}

}  // namespace

// Merges the comments of all documents into one map keyed by comment ID. If two files use the same
// ID, the one visited later replaces the other. A project without Files/Data gives an empty map.
QVariantMap ScrivenerImporter::collectComments(const QString& projectPath) {
    QVariantMap all;
    const QString data = QDir(projectPath).filePath(QStringLiteral("Files/Data"));
    if (!QFileInfo(data).isDir()) return all;
    // Linked folders are not entered, and a linked file is read only when it stays inside.
    QDirIterator it(data, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!path.endsWith(QLatin1String("content.comments"))) continue;
        const std::optional<QByteArray> bytes = readRegularFile(path, projectPath);
        if (!bytes) continue;
        ScrivenerCommentsParserDelegate reader;
        importers::parseXMLEvents(*bytes, reader, projectXMLOptions());
        // Whatever the delegate has stored is taken, even if the parse ended early, so one damaged
        // file need not cost the comments already completed in it or those of other files.
        for (auto e = reader.comments.begin(); e != reader.comments.end(); ++e) all.insert(e.key(), e.value());
    }
    return all;
}

// Reads the .scrivx as a stream of events, apart from the tree that readBinder makes of it, and
// keeps only what stands inside ProjectProperties. Keys are in lower case. An empty map can mean
// an unreadable file as well as one without properties.
QMap<QString, QString> ScrivenerImporter::getMetadata(const QString& scrivxPath) {
    const std::optional<QByteArray> bytes = readRegularFile(scrivxPath, QFileInfo(scrivxPath).path());
    if (!bytes) return {};
    ScrivenerMetadataParserDelegate reader;
    importers::parseXMLEvents(*bytes, reader, projectXMLOptions());
    return reader.metadata;
}
