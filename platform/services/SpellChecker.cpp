/*
 * Words are checked against Hunspell dictionaries, a personal word list saved on disk and lists of
 * ignored words kept in memory by document tag. The checking methods split the text into words,
 * take those made of letters and ask Impl::isCorrect about each. Dictionaries are opened on first
 * use and cached by normalised language code, and the personal list is likewise read when first
 * needed. One mutex guards all this state: the public methods take it, while Impl's own methods
 * expect it to be held and must not lock it again.
 */
#include "platform/services/SpellChecker.h"

#include <hunspell/hunspell.hxx>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include "platform/core/SaveFile.h"
#include <QSet>
#include <QStringDecoder>
#include <QStringEncoder>
#include <map>
#include <mutex>

#include "platform/core/StandardFolders.h"
#include "platform/core/TextBreaks.h"

namespace platform {
namespace {

// Hunspell refuses words longer than this anyway (bytes); such a run is never a word.
constexpr qsizetype kLongestCheckedWord = 100;

QStringList systemDictionaryFolders() {
    QStringList folders;
    const QString env = qEnvironmentVariable("DICPATH");
    // Folders from DICPATH come first and keep their order, so for the same file name they win
    // over the system folders.
    for (const QString& f : env.split(u':', Qt::SkipEmptyParts)) folders << f;
    folders << QStringLiteral("/usr/share/hunspell") << QStringLiteral("/usr/share/myspell")
            << QStringLiteral("/usr/share/myspell/dicts");
    return folders;
}

// One opened dictionary and the encoding its words use.
struct Dictionary {
    // Hunspell takes and returns words as bytes in the dictionary's own encoding, so text has to
    // go through encode() and decode() on its way in and out.
    std::unique_ptr<Hunspell> hunspell;
    bool utf8 = true;
    QString encodingName;
    QString path;

    std::string encode(const QString& word) const {
        if (utf8) return word.toStdString();
        QStringEncoder encoder(encodingName.toUtf8().constData());
        // An encoding name Qt doesn't know falls back to Latin-1, here and in decode(), so both
        // directions agree.
        if (!encoder.isValid()) return word.toLatin1().toStdString();
        const QByteArray bytes = encoder.encode(word);
        return bytes.toStdString();
    }
    QString decode(const std::string& bytes) const {
        if (utf8) return QString::fromStdString(bytes);
        QStringDecoder decoder(encodingName.toUtf8().constData());
        if (!decoder.isValid()) return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
        return decoder.decode(QByteArray::fromStdString(bytes));
    }
};

// Gives the form used in dictionary file names and as cache key: " en-GB.UTF-8" becomes "en_GB".
// The modifiers are cut off before the test for the C locale, so "C.UTF-8" gives "en_US" too.
QString normalisedCode(const QString& language) {
    QString code = language.trimmed();
    code.replace(u'-', u'_');
    // "en_US@posix", "en_US.UTF-8": the part before the modifiers.
    const qsizetype cut = code.indexOf(QRegularExpression(QStringLiteral("[.@]")));
    if (cut >= 0) code.truncate(cut);
    // The C locale (a session without a language set) names no language; its texts are English.
    if (code == QLatin1String("C") || code == QLatin1String("POSIX")) return QStringLiteral("en_US");
    return code;
}

}  // namespace

struct SpellChecker::Impl {
    std::mutex mutex;
    QStringList folders = systemDictionaryFolders();
    // A null entry is kept as well, so a language without a dictionary costs one search of the
    // folders and not one for every check.
    std::map<QString, std::shared_ptr<Dictionary>> dictionaries;  // by requested code; null: none
    bool personalLoaded = false;
    // This list is what gets saved. The two sets below are derived from it and must be rebuilt
    // after each change to it.
    QStringList personal;  // in file order
    QSet<QString> personalSet, personalLower;
    QHash<qint64, QStringList> ignored;
    // Counts up and is never reset, so the tag of a closed document is not handed out again.
    qint64 nextTag = 1;

    QString findDictionaryFile(const QString& language) const {
        const QString code = normalisedCode(language);
        if (code.isEmpty()) return QString();
        const QString primary = code.section(u'_', 0, 0);
        // Names go from exact to general: "de_AT" tries de_AT, de and de_DE, while "en_AU" tries
        // en_AU, en, en_EN and en_US.
        QStringList candidates{code};
        if (primary != code) candidates << primary;
        candidates << primary + u'_' + primary.toUpper();
        if (primary == QLatin1String("en")) candidates << QStringLiteral("en_US");
        // Names are the outer loop, so a closer name in a later folder beats a more general one in
        // an earlier folder. A .dic file counts only with its .aff file beside it, as Hunspell
        // needs both.
        for (const QString& name : candidates)
            for (const QString& folder : folders) {
                const QString dic = folder + u'/' + name + QStringLiteral(".dic");
                if (QFileInfo::exists(dic) && QFileInfo::exists(folder + u'/' + name + ".aff"))
                    return dic;
            }
        // Any dictionary of the language, in name order.
        for (const QString& folder : folders) {
            // Reached when the guessed names fail. For "sv" the guess sv_SV finds nothing, and
            // with sv_FI and sv_SE installed in one folder sv_FI is taken.
            QStringList names = QDir(folder).entryList({primary + QStringLiteral("_*.dic")},
                                                       QDir::Files, QDir::Name);
            for (const QString& n : names) {
                const QString base = n.chopped(4);
                if (QFileInfo::exists(folder + u'/' + base + ".aff")) return folder + u'/' + n;
            }
        }
        return QString();
    }

    std::shared_ptr<Dictionary> dictionary(const QString& language) {
        const QString key = normalisedCode(language);
        auto it = dictionaries.find(key);
        if (it != dictionaries.end()) return it->second;
        std::shared_ptr<Dictionary> dict;
        const QString dic = findDictionaryFile(language);
        if (!dic.isEmpty()) {
            const QString aff = dic.chopped(4) + QStringLiteral(".aff");
            dict = std::make_shared<Dictionary>();
            dict->path = dic;
            // Both paths go through QFile::encodeName because Hunspell opens the files itself and
            // wants them in the file system's encoding.
            dict->hunspell = std::make_unique<Hunspell>(QFile::encodeName(aff).constData(),
                                                        QFile::encodeName(dic).constData());
            dict->encodingName = QString::fromStdString(dict->hunspell->get_dict_encoding());
            dict->utf8 = dict->encodingName.compare(QLatin1String("UTF-8"), Qt::CaseInsensitive) == 0;
        }
        dictionaries[key] = dict;
        return dict;
    }

    void loadPersonal() {
        if (personalLoaded) return;
        // Set before the file is opened, so a missing file simply means an empty list and is not
        // tried again. Changes made to the file from outside are not seen after this.
        personalLoaded = true;
        QFile file(personalWordListPath());
        if (!file.open(QIODevice::ReadOnly)) return;
        const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
        for (const QString& raw : lines) {
            const QString word = raw.trimmed();
            if (word.isEmpty() || personalSet.contains(word)) continue;
            personal << word;
        }
        rebuildPersonalSets();
    }
    void rebuildPersonalSets() {
        personalSet = QSet<QString>(personal.begin(), personal.end());
        personalLower.clear();
        for (const QString& w : personal) personalLower.insert(w.toLower());
    }
    bool savePersonal(QString* why) {
        const QString path = personalWordListPath();
        // The folder may not exist before the first word is learned. The whole list is written
        // each time, one word a line with a closing line break; an empty list gives an empty file.
        QDir().mkpath(QFileInfo(path).path());
        QByteArray bytes = personal.join(u'\n').toUtf8();
        if (!personal.isEmpty()) bytes += '\n';
        QString reason;
        if (platform::writeFileAtomically(path, bytes, &reason)) return true;
        if (why) *why = QStringLiteral("%1: %2").arg(path, reason);
        return false;
    }

    bool isCorrect(const Dictionary& dict, const QString& word, qint64 tag) {
        // Personal words match in any case: after learning "Vantry", "VANTRY" is accepted too.
        // Ignored words must match exactly. Both are looked up in the word as typed, before the
        // length limit and the apostrophe change below.
        if (personalSet.contains(word) || personalLower.contains(word.toLower())) return true;
        const auto ig = ignored.constFind(tag);
        if (ig != ignored.constEnd() && ig->contains(word)) return true;
        if (word.size() > kLongestCheckedWord) return false;
        QString w = word;
        // The typographic apostrophe becomes the plain one, so "don’t" is looked up as "don't".
        // Only this copy is changed; the caller's ranges still fit its text.
        w.replace(QChar(0x2019), u'\'');
        return dict.hunspell->spell(dict.encode(w));
    }
};

SpellChecker& SpellChecker::shared() {
    // Never deleted, so it stays usable while other static objects are being destroyed at exit.
    static SpellChecker* checker = new SpellChecker;
    return *checker;
}

SpellChecker::SpellChecker() : d(std::make_unique<Impl>()) {}
// Defined here because unique_ptr can destroy Impl only where the type is complete.
SpellChecker::~SpellChecker() = default;

QString SpellChecker::personalWordListPath() {
    return platform::supportFolder() + QStringLiteral("/Spelling/personal-words.txt");
}

SpellChecker::Range SpellChecker::checkSpelling(const QString& text, qsizetype start,
                                                const QString& language, qint64 tag) {
    std::lock_guard<std::mutex> lock(d->mutex);
    const std::shared_ptr<Dictionary> dict = d->dictionary(language);
    if (!dict || start < 0 || start >= text.size()) return {};
    d->loadPersonal();
    Range found;
    // Word breaks are found in the text from start on, so start should lie on a word boundary;
    // from inside a word, its tail would be checked as a word of its own.
    const QString rest = text.mid(start);
    TextBreaks::enumerate(rest, TextBreaks::Unit::Word, [&](const TextBreaks::Segment& s) {
        // Letters only: numbers, kana and ideographs are not checked.
        if (s.ruleStatus < 200 || s.ruleStatus >= 300) return true;
        if (d->isCorrect(*dict, rest.mid(s.start, s.length), tag)) return true;
        // Segment positions count from start, so it is added back: with start 10, a word at 4 of
        // length 5 gives {14, 5}. Returning false ends the walk at this first hit; returning true
        // goes on.
        found = {start + s.start, s.length};
        return false;
    });
    return found;
}

QList<SpellChecker::Range> SpellChecker::misspelledRanges(const QString& text,
                                                          const QString& language, qint64 tag) {
    std::lock_guard<std::mutex> lock(d->mutex);
    const std::shared_ptr<Dictionary> dict = d->dictionary(language);
    QList<Range> out;
    if (!dict || text.isEmpty()) return out;
    d->loadPersonal();
    TextBreaks::enumerate(text, TextBreaks::Unit::Word, [&](const TextBreaks::Segment& s) {
        // The same range of letter words as in checkSpelling(), but the walk goes on to the end
        // and collects each hit, so positions need no shift.
        if (s.ruleStatus >= 200 && s.ruleStatus < 300 &&
            !d->isCorrect(*dict, text.mid(s.start, s.length), tag))
            out.append({s.start, s.length});
        return true;
    });
    return out;
}

QStringList SpellChecker::guesses(const QString& word, const QString& language, qint64) {
    // Tested before the lock and the dictionary are taken, so an overlong word can't hold up other
    // callers with a slow search for suggestions.
    if (word.isEmpty() || word.size() > kMaxSuggestionWordLength) return {};
    std::lock_guard<std::mutex> lock(d->mutex);
    const std::shared_ptr<Dictionary> dict = d->dictionary(language);
    if (!dict) return {};
    QString w = word;
    w.replace(QChar(0x2019), u'\'');
    QStringList out;
    for (const std::string& s : dict->hunspell->suggest(dict->encode(w))) out << dict->decode(s);
    return out;
}

bool SpellChecker::hasDictionaryForLanguage(const QString& language) {
    std::lock_guard<std::mutex> lock(d->mutex);
    // Opens and caches the dictionary as a side effect, so the next check in this language finds
    // it ready.
    return d->dictionary(language) != nullptr;
}

QString SpellChecker::dictionaryPathForLanguage(const QString& language) {
    std::lock_guard<std::mutex> lock(d->mutex);
    const auto dict = d->dictionary(language);
    return dict ? dict->path : QString();
}

bool SpellChecker::learnWord(const QString& word, QString* why) {
    const QString w = word.trimmed();
    // The file holds one word a line, so a word with a line break can't be stored. Such a word and
    // an empty one are skipped, and the result is true because no save failed.
    if (w.isEmpty() || w.contains(u'\n')) return true;
    std::lock_guard<std::mutex> lock(d->mutex);
    d->loadPersonal();
    // Compared with exact case, so "apple" can be added beside "Apple"; unlearnWord() removes both
    // at once.
    if (d->personalSet.contains(w)) return true;
    d->personal << w;
    d->rebuildPersonalSets();
    return d->savePersonal(why);
}

bool SpellChecker::unlearnWord(const QString& word, QString* why) {
    const QString w = word.trimmed();
    std::lock_guard<std::mutex> lock(d->mutex);
    d->loadPersonal();
    const qsizetype before = d->personal.size();
    d->personal.removeIf([&](const QString& p) { return p.compare(w, Qt::CaseInsensitive) == 0; });
    // If nothing was removed, the file is not written again.
    if (d->personal.size() == before) return true;
    d->rebuildPersonalSets();
    return d->savePersonal(why);
}

bool SpellChecker::hasLearnedWord(const QString& word) {
    std::lock_guard<std::mutex> lock(d->mutex);
    d->loadPersonal();
    return d->personalSet.contains(word) || d->personalLower.contains(word.toLower());
}

qint64 SpellChecker::uniqueSpellDocumentTag() {
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->nextTag++;
}

void SpellChecker::closeSpellDocument(qint64 tag) {
    std::lock_guard<std::mutex> lock(d->mutex);
    d->ignored.remove(tag);
}

void SpellChecker::ignoreWord(const QString& word, qint64 tag) {
    if (word.isEmpty()) return;
    std::lock_guard<std::mutex> lock(d->mutex);
    QStringList& list = d->ignored[tag];
    if (!list.contains(word)) list << word;
}

QStringList SpellChecker::ignoredWords(qint64 tag) {
    std::lock_guard<std::mutex> lock(d->mutex);
    // value() gives an empty list for an unknown tag without creating an entry, unlike the [] in
    // ignoreWord().
    return d->ignored.value(tag);
}

void SpellChecker::setIgnoredWords(const QStringList& words, qint64 tag) {
    std::lock_guard<std::mutex> lock(d->mutex);
    if (words.isEmpty())
        d->ignored.remove(tag);
    else
        d->ignored[tag] = words;
}

void SpellChecker::setDictionaryFolders(const QStringList& folders) {
    std::lock_guard<std::mutex> lock(d->mutex);
    // An empty list brings back the defaults, with DICPATH read again.
    d->folders = folders.isEmpty() ? systemDictionaryFolders() : folders;
    // Entries found in the old folders, the null ones included, may be wrong for the new ones, so
    // each language is searched again on its next use.
    d->dictionaries.clear();
}

}  // namespace platform
