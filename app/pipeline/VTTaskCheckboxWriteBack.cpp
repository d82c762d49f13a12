#include "app/pipeline/VTTaskCheckboxWriteBack.h"

#include "platform/ui/PlainTextMessageBox.h"
#include "platform/ui/WebSchemes.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryFile>
#include <QThreadPool>
#include <QWidget>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "app/document/FileTextEncodingAttribute.h"
#include "app/document/MarkdownDocument.h"
#include "app/document/VTDocumentWatch.h"
#include "app/document/VTDocumentServices.h"
#include "app/document/VTPathUtilities.h"
#include "app/pipeline/VTTaskListEditPlan.h"
#include "app/processing/MultiMarkdownHelpers.h"
#include "app/processing/VTIncludeRead.h"
#include "platform/core/Dispatch.h"
#include "platform/core/ExtendedAttributes.h"
#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"

namespace {

const QString kErrorDomain = QStringLiteral("VTTaskCheckboxWriteBack");
constexpr int kSuppressionMs = 2000;

// Never destroyed: a render still running on a worker thread while the process exits reaches
// them after static destruction has begun.
QMutex& registryLock() {
    static QMutex* m = new QMutex;
    return *m;
}

QHash<const MarkdownDocument*, std::shared_ptr<VTTaskCheckboxWriteBack>>& registry() {
    static auto* r = new QHash<const MarkdownDocument*, std::shared_ptr<VTTaskCheckboxWriteBack>>;
    return *r;
}

VTTaskCheckboxWriteBack::AlertPresenter& alertPresenter() {
    static VTTaskCheckboxWriteBack::AlertPresenter presenter;
    return presenter;
}

// The default: a window-modal box on the document's window.
void presentInWindow(MarkdownDocument& document, const VTTaskCheckboxAlert& alert,
                     std::function<void(int, bool)> done) {
    VTDocumentWindow* window = document.documentWindow();
    QWidget* parent = window ? window->windowWidget() : nullptr;
    if (!parent) {
        done(1, false);  // no window for the sheet: the toggle is cancelled
        return;
    }
    auto* box = new QMessageBox(parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Warning);
    box->setText(alert.message);
    box->setInformativeText(alert.informativeText);
    platform::showAsPlainText(*box);
    QList<QAbstractButton*> buttons;
    for (qsizetype i = 0; i < alert.buttons.size(); ++i)
        buttons.append(box->addButton(alert.buttons.at(i), i == 0 ? QMessageBox::AcceptRole
                                                                  : QMessageBox::RejectRole));
    QCheckBox* suppression = nullptr;
    if (alert.showsSuppressionButton) {
        suppression = new QCheckBox(alert.suppressionTitle, box);
        box->setCheckBox(suppression);
    }
    QObject::connect(box, &QMessageBox::finished, box, [box, buttons, suppression, done](int) {
        const int chosen = int(buttons.indexOf(box->clickedButton()));
        done(chosen, suppression && suppression->isChecked());
    });
    box->open();
}

const char* encoderNameFor(quint64 encoding, const QByteArray& bytes) {
    using namespace FileTextEncodingAttribute;
    switch (encoding) {
        case kASCIIStringEncoding: return "US-ASCII";
        case kJapaneseEUCStringEncoding: return "EUC-JP";
        case kUTF8StringEncoding: return "UTF-8";
        case kISOLatin1StringEncoding: return "ISO-8859-1";
        case kShiftJISStringEncoding: return "Shift_JIS";
        case kISOLatin2StringEncoding: return "ISO-8859-2";
        case kWindowsCP1251StringEncoding: return "windows-1251";
        case kWindowsCP1252StringEncoding: return "windows-1252";
        case kWindowsCP1253StringEncoding: return "windows-1253";
        case kWindowsCP1254StringEncoding: return "windows-1254";
        case kWindowsCP1250StringEncoding: return "windows-1250";
        case kISO2022JPStringEncoding: return "ISO-2022-JP";
        case kMacOSRomanStringEncoding: return "macintosh";
        case kUTF16BigEndianStringEncoding: return "UTF-16BE";
        case kUTF16LittleEndianStringEncoding: return "UTF-16LE";
        case kUTF32BigEndianStringEncoding: return "UTF-32BE";
        case kUTF32LittleEndianStringEncoding: return "UTF-32LE";
        case kUnicodeStringEncoding:
            return bytes.startsWith("\xFF\xFE") ? "UTF-16LE" : "UTF-16BE";
        case kUTF32StringEncoding:
            return bytes.startsWith(QByteArray("\xFF\xFE\x00\x00", 4)) ? "UTF-32LE" : "UTF-32BE";
        default: return nullptr;
    }
}

QByteArray byteOrderMarkOf(const QByteArray& bytes) {
    static const QByteArray marks[] = {QByteArray("\xEF\xBB\xBF"), QByteArray("\xFF\xFE\x00\x00", 4),
                                       QByteArray("\x00\x00\xFE\xFF", 4), QByteArray("\xFF\xFE"),
                                       QByteArray("\xFE\xFF")};
    for (const QByteArray& mark : marks)
        if (bytes.startsWith(mark)) return mark;
    return QByteArray();
}

}  // namespace

// ---- Files ----

namespace VTTaskCheckboxFiles {

std::optional<TextFile> read(const QString& path, VTError* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = VTError(kErrorDomain, 1,
                             QStringLiteral("The file %1 could not be read: %2")
                                 .arg(path, file.errorString()));
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    quint64 encoding = 0;
    VTError readError;
    const auto text =
        VTIncludeRead::VTReadTextTryingEncodings(QUrl::fromLocalFile(path), true, &encoding, &readError);
    if (!text) {
        if (error) *error = readError;
        return std::nullopt;
    }
    TextFile result;
    result.text = *text;
    const char* name = encoderNameFor(encoding, bytes);
    if (name) {
        result.encoderName = name;
        if (encoding == FileTextEncodingAttribute::kUTF8StringEncoding ||
            encoding == FileTextEncodingAttribute::kUnicodeStringEncoding ||
            encoding == FileTextEncodingAttribute::kUTF32StringEncoding)
            result.byteOrderMark = byteOrderMarkOf(bytes);
    }
    const auto again = name ? encode(result, result.text) : std::nullopt;
    if (!again || *again != bytes) {
        if (error)
            *error = VTError(kErrorDomain, 2,
                             QStringLiteral("The text encoding of %1 cannot be written back "
                                            "without changing other text.")
                                 .arg(path));
        return std::nullopt;
    }
    return result;
}

std::optional<QByteArray> encode(const TextFile& file, const QString& text) {
    QStringEncoder encoder(file.encoderName.constData(), QStringEncoder::Flag::Stateless);
    if (!encoder.isValid()) return std::nullopt;
    QByteArray out = encoder.encode(text);
    if (encoder.hasError()) return std::nullopt;
    return file.byteOrderMark + out;
}

bool writeAtomically(const QString& path, const QByteArray& bytes, VTError* error) {
    auto fail = [&](const QString& message) {
        if (error) *error = VTError(kErrorDomain, 3, message);
        return false;
    };
    QString target = path;
    if (QFileInfo(path).isSymLink()) {
        target = QFileInfo(path).canonicalFilePath();
        if (target.isEmpty())
            return fail(QStringLiteral("The link %1 points to no file.").arg(path));
    }
    const QFileInfo info(target);
    if (!info.isFile()) return fail(QStringLiteral("%1 is not a file.").arg(target));
    QTemporaryFile temp(info.absolutePath() + QStringLiteral("/.") + info.fileName() +
                        QStringLiteral(".vttask-XXXXXX"));
    if (!temp.open())
        return fail(QStringLiteral("Could not write next to %1: %2").arg(target, temp.errorString()));
    if (temp.write(bytes) != bytes.size() || !temp.flush() || ::fsync(temp.handle()) != 0)
        return fail(QStringLiteral("Could not write %1: %2").arg(target, temp.errorString()));
    const QString tempPath = temp.fileName();
    temp.setPermissions(QFile::permissions(target));
    for (const QString& name : platform::xattr::list(target))
        if (const auto value = platform::xattr::get(target, name))
            platform::xattr::set(tempPath, name, *value);
    if (::rename(QFile::encodeName(tempPath).constData(), QFile::encodeName(target).constData()) != 0)
        return fail(QStringLiteral("Could not replace %1: %2")
                        .arg(target, QString::fromLocal8Bit(std::strerror(errno))));
    temp.setAutoRemove(false);  // it is the file now
    return true;
}

}  // namespace VTTaskCheckboxFiles

// ---- Permission records ----

namespace MultiMarkdown {

bool taskCheckboxShouldPromptForPath(const QString& path, platform::UserDefaults& defaults) {
    if (defaults.boolForKey(QStringLiteral("taskCheckboxEditDontAsk"))) return false;
    const QString standard = taskCheckboxStandardPath(path);
    for (const QVariant& entry : defaults.arrayForKey(QStringLiteral("taskCheckboxEditAllowedPaths")))
        if (entry.typeId() == QMetaType::QString && entry.toString() == standard) return false;
    return true;
}

void taskCheckboxRecordContinueForPath(const QString& path, bool dontAsk,
                                       platform::UserDefaults& defaults) {
    const QString standard = taskCheckboxStandardPath(path);
    QVariantList allowed = defaults.arrayForKey(QStringLiteral("taskCheckboxEditAllowedPaths"));
    if (!standard.isEmpty() && !allowed.contains(QVariant(standard))) allowed.append(standard);
    defaults.setObject(allowed, QStringLiteral("taskCheckboxEditAllowedPaths"));
    if (dontAsk) defaults.setBool(true, QStringLiteral("taskCheckboxEditDontAsk"));
}

void taskCheckboxResetAlertsInDefaults(platform::UserDefaults& defaults) {
    defaults.setBool(false, QStringLiteral("taskCheckboxEditDontAsk"));
    defaults.removeObjectForKey(QStringLiteral("taskCheckboxEditAllowedPaths"));
}

}  // namespace MultiMarkdown

// ---- State ----

struct VTTaskCheckboxWriteBack::Toggle {
    qint64 index = 0;
    bool checked = false;
    QString path;
    QString expectedText;
    VTTaskCheckboxFiles::TextFile file;
    QString signature;
    bool cascade = false;
};

VTTaskCheckboxWriteBack::VTTaskCheckboxWriteBack(MarkdownDocument* document) : m_document(document) {}

std::shared_ptr<VTTaskCheckboxWriteBack> VTTaskCheckboxWriteBack::forDocument(MarkdownDocument& document) {
    QMutexLocker locker(&registryLock());
    auto& r = registry();
    auto it = r.find(&document);
    if (it != r.end()) return *it;
    auto state = std::make_shared<VTTaskCheckboxWriteBack>(&document);
    r.insert(&document, state);
    const MarkdownDocument* key = &document;
    QObject::connect(&document, &QObject::destroyed, [key] {
        QMutexLocker inner(&registryLock());
        registry().remove(key);
    });
    return state;
}

std::shared_ptr<VTTaskCheckboxWriteBack> VTTaskCheckboxWriteBack::existingForDocument(
    const MarkdownDocument& document) {
    QMutexLocker locker(&registryLock());
    return registry().value(&document);
}

void VTTaskCheckboxWriteBack::setAlertPresenter(AlertPresenter presenter) {
    alertPresenter() = std::move(presenter);
}

QString VTTaskCheckboxWriteBack::taskCheckboxSourcePath(const MarkdownDocument& document) {
    const QString path = MultiMarkdown::taskCheckboxStandardPath(VTPath::pathOfURL(document.fileURL()));
    if (path.isEmpty()) return QStringLiteral("");
    if (QFileInfo(path).isDir()) {
        // A folder document writes to the file it renders.
        const QString base = MultiMarkdown::taskCheckboxStandardPath(VTPath::pathOfURL(document.baseURL()));
        const QFileInfo info(base);
        if (!base.isEmpty() && info.exists() && !info.isDir() && base != path) return base;
    }
    return path;
}

// ---- Recording ----

void VTTaskCheckboxWriteBack::taskCheckboxBeginWritablePathsForRender() {
    const QString source = taskCheckboxSourcePath(*m_document);
    QMutexLocker locker(&m_lock);
    m_writablePaths.clear();
    if (!source.isEmpty()) m_writablePaths.insert(source);
    m_relativePaths.clear();
}

void VTTaskCheckboxWriteBack::taskCheckboxSetRecordIncludes(bool record) {
    QMutexLocker locker(&m_lock);
    m_recordIncludes = record;
    m_recordingThread = record ? std::this_thread::get_id() : std::thread::id();
}

bool VTTaskCheckboxWriteBack::taskCheckboxRecordsIncludesForPreview() const {
    QMutexLocker locker(&m_lock);
    return m_recordIncludes && m_recordingThread == std::this_thread::get_id();
}

void VTTaskCheckboxWriteBack::taskCheckboxRecordIncludeAbsolutePath(const QString& absolutePath,
                                                                    const QString& relativePath) {
    const QString standard = MultiMarkdown::taskCheckboxStandardPath(absolutePath);
    if (standard.isEmpty()) return;
    QMutexLocker locker(&m_lock);
    m_writablePaths.insert(standard);
    if (!relativePath.isEmpty()) m_relativePaths.insert(standard, relativePath);
}

QSet<QString> VTTaskCheckboxWriteBack::taskCheckboxWritablePaths() const {
    QMutexLocker locker(&m_lock);
    return m_writablePaths;
}

QHash<QString, QString> VTTaskCheckboxWriteBack::taskCheckboxRelativePaths() const {
    QMutexLocker locker(&m_lock);
    return m_relativePaths;
}

// ---- Toggle ----

bool VTTaskCheckboxWriteBack::toggleTaskCheckboxAtIndex(qint64 index, bool checked,
                                                        const QString& filePath,
                                                        const QString& expectedText) {
    MarkdownDocument& doc = *m_document;
    if (index < 0 || doc.isTransient() || doc.isScrivenerDocument() || doc.isRTFDocument() ||
        doc.isPDFImportDocument() || doc.fileURL().isEmpty())
        return false;
    // The page names the file as it was served (see taskCheckboxStamp).
    const QString path = MultiMarkdown::taskCheckboxStandardPath(platform::realPathOfServed(filePath));
    if (path.isEmpty() || !taskCheckboxWritablePaths().contains(path)) return false;
    // One toggle at a time: two clicks at once must not both pass.
    bool expected = false;
    if (!m_sheetOpen.compare_exchange_strong(expected, true)) return false;
    auto toggle = std::make_shared<Toggle>();
    toggle->index = index;
    toggle->checked = checked;
    toggle->path = path;
    toggle->expectedText = expectedText;
    QPointer<MarkdownDocument> guard(m_document);
    platform::dispatchMainAsync([guard, toggle] {
        if (!guard) return;
        if (auto self = existingForDocument(*guard)) self->perform(toggle);
    });
    return true;
}

void VTTaskCheckboxWriteBack::perform(std::shared_ptr<Toggle> toggle) {
    VTError error;
    const auto file = VTTaskCheckboxFiles::read(toggle->path, &error);
    if (!file) {
        showFailure(error.message, [this, toggle] { revert(toggle); });
        return;
    }
    toggle->file = *file;
    const VTTaskListEditPlan plan = MultiMarkdown::taskListEditPlanForSource(
        file->text, quint64(toggle->index), toggle->checked, toggle->expectedText);
    if (plan.status == VTTaskListEditStatusTextMismatch || plan.status == VTTaskListEditStatusNotFound) {
        finish(true);  // the page is out of date
        return;
    }
    if (plan.status == VTTaskListEditStatusUnchanged) {
        finish(false);
        return;
    }
    toggle->signature = plan.changeSignature;
    toggle->cascade = plan.needsCascadeConfirmation;
    auto afterPermission = [this, toggle](bool allowed) {
        if (!allowed) {
            revert(toggle);
            return;
        }
        auto afterCascade = [this, toggle](bool go) {
            if (go)
                write(toggle);
            else
                revert(toggle);
        };
        if (toggle->cascade)
            confirmCascade(toggle, afterCascade);
        else
            afterCascade(true);
    };
    if (MultiMarkdown::taskCheckboxShouldPromptForPath(toggle->path,
                                                       platform::UserDefaults::standardUserDefaults()))
        confirmPermission(toggle, afterPermission);
    else
        afterPermission(true);
}

void VTTaskCheckboxWriteBack::confirmPermission(std::shared_ptr<Toggle> toggle,
                                                std::function<void(bool)> done) {
    QString informative = QStringLiteral(
        "This change is written to the saved file. If an editor has unsaved changes, saving "
        "afterward can overwrite this checkmark.");
    QString display = taskCheckboxRelativePaths().value(toggle->path);
    if (!display.isEmpty()) {
        QString folder = VTPath::deletingLastPathComponent(VTPath::pathOfURL(m_document->fileURL()));
        if (!folder.endsWith(u'/')) folder += u'/';
        if (display.startsWith(u'/') && display.startsWith(folder) && display.size() > folder.size())
            display = display.mid(folder.size());
        informative = QStringLiteral("%1\n%2").arg(display, informative);
    }
    VTTaskCheckboxAlert alert;
    alert.message = QStringLiteral("This will alter your source file.");
    alert.informativeText = informative;
    alert.buttons = {QStringLiteral("Continue"), QStringLiteral("Cancel")};
    alert.showsSuppressionButton = true;
    alert.suppressionTitle = QStringLiteral("Don't ask again");
    const QString path = toggle->path;
    present(alert, [path, done](int button, bool suppressed) {
        if (button == 0) {
            MultiMarkdown::taskCheckboxRecordContinueForPath(
                path, suppressed, platform::UserDefaults::standardUserDefaults());
            done(true);
        } else {
            done(false);
        }
    });
}

void VTTaskCheckboxWriteBack::confirmCascade(std::shared_ptr<Toggle> toggle,
                                             std::function<void(bool)> done) {
    VTTaskCheckboxAlert alert;
    alert.message = toggle->checked ? QStringLiteral("Mark all child items completed?")
                                    : QStringLiteral("Mark all nested items incomplete?");
    alert.buttons = {QStringLiteral("Continue"), QStringLiteral("Cancel")};
    present(alert, [done](int button, bool) { done(button == 0); });
}

void VTTaskCheckboxWriteBack::write(std::shared_ptr<Toggle> toggle) {
    taskCheckboxSuppressWatchForPath(toggle->path);
    QPointer<MarkdownDocument> guard(m_document);
    QThreadPool::globalInstance()->start([guard, toggle] {
        enum class Outcome { Written, Failed, Changed } outcome = Outcome::Changed;
        VTError error;
        if (const auto file = VTTaskCheckboxFiles::read(toggle->path, &error)) {
            const VTTaskListEditPlan plan = MultiMarkdown::taskListEditPlanForSource(
                file->text, quint64(toggle->index), toggle->checked, toggle->expectedText);
            if (plan.status == VTTaskListEditStatusReady && plan.changeSignature == toggle->signature) {
                const auto bytes = VTTaskCheckboxFiles::encode(*file, plan.source);
                if (!bytes) {
                    error = VTError(kErrorDomain, 4,
                                    QStringLiteral("The new text cannot be written in the file's encoding."));
                    outcome = Outcome::Failed;
                } else {
                    outcome = VTTaskCheckboxFiles::writeAtomically(toggle->path, *bytes, &error)
                                  ? Outcome::Written
                                  : Outcome::Failed;
                }
            }
        } else if (QFileInfo::exists(toggle->path)) {
            outcome = Outcome::Failed;  // there but unreadable now
        }
        platform::dispatchMainAsync([guard, toggle, outcome, error] {
            if (!guard) return;
            auto self = existingForDocument(*guard);
            if (!self) return;
            switch (outcome) {
                case Outcome::Written:
                    guard->watch().updateTimestampForPath(toggle->path);
                    self->applyDOM(toggle->path, toggle->index, toggle->checked, toggle->cascade);
                    self->finish(false);
                    break;
                case Outcome::Failed:
                    self->showFailure(error.message, [self, toggle] { self->revert(toggle); });
                    break;
                case Outcome::Changed:
                    DDLogInfo(QStringLiteral("[TaskCheckbox] %1 changed before it was written; "
                                             "the box is reverted")
                                  .arg(toggle->path));
                    self->revert(toggle);
                    break;
            }
        });
    });
}

void VTTaskCheckboxWriteBack::showFailure(const QString& description, std::function<void()> done) {
    DDLogWarn(QStringLiteral("[TaskCheckbox] The source file could not be updated: %1").arg(description));
    VTTaskCheckboxAlert alert;
    alert.message = QStringLiteral("The source file could not be updated.");
    alert.informativeText = description;
    alert.buttons = {QStringLiteral("OK")};
    present(alert, [done](int, bool) { done(); });
}

void VTTaskCheckboxWriteBack::present(const VTTaskCheckboxAlert& alert,
                                      std::function<void(int, bool)> done) {
    QPointer<MarkdownDocument> guard(m_document);
    auto guarded = [guard, done](int button, bool suppressed) {
        if (guard) done(button, suppressed);
    };
    if (alertPresenter())
        alertPresenter()(*m_document, alert, guarded);
    else
        presentInWindow(*m_document, alert, guarded);
}

QString VTTaskCheckboxWriteBack::applyDOMScript(const QString& path, qint64 index, bool checked,
                                                bool includeDescendants) {
    QJsonObject p;
    p.insert(QStringLiteral("file"), path.isNull() ? QStringLiteral("") : platform::servedPathOfFile(path));
    p.insert(QStringLiteral("index"), double(index));
    p.insert(QStringLiteral("checked"), checked);
    p.insert(QStringLiteral("descendants"), includeDescendants);
    const QString json = QString::fromUtf8(QJsonDocument(p).toJson(QJsonDocument::Compact));
    if (json.isEmpty()) return QString();
    return QStringLiteral(
               "(function(p){ if (window.Vantry && Vantry.document && "
               "Vantry.document.applyTaskCheckboxEdit) { Vantry.document.applyTaskCheckboxEdit("
               "p.file, p.index, p.checked, p.descendants); } })(%1);")
        .arg(json);
}

void VTTaskCheckboxWriteBack::applyDOM(const QString& path, qint64 index, bool checked,
                                       bool includeDescendants) {
    const QString script = applyDOMScript(path, index, checked, includeDescendants);
    if (!script.isEmpty()) m_document->runJavascript(script);
}

void VTTaskCheckboxWriteBack::revert(std::shared_ptr<Toggle> toggle) {
    applyDOM(toggle->path, toggle->index, !toggle->checked, false);
    finish(false);
}

void VTTaskCheckboxWriteBack::finish(bool refresh) {
    m_sheetOpen = false;
    if (refresh) MarkdownDocument::services()->refreshPreview(*m_document);
}

// ---- Watch suppression ----

QStringList VTTaskCheckboxWriteBack::suppressionKeys(const QString& path) const {
    QStringList keys;
    const QString standard = MultiMarkdown::taskCheckboxStandardPath(path);
    if (!standard.isEmpty()) keys.append(standard);
    const QString canonical = m_document->watch().canonicalWatchPath(path);
    if (!canonical.isEmpty() && !keys.contains(canonical)) keys.append(canonical);
    return keys;
}

void VTTaskCheckboxWriteBack::taskCheckboxSuppressWatchForPath(const QString& path) {
    if (path.isEmpty()) return;
    const QStringList keys = suppressionKeys(path);
    QHash<QString, quint64> set;
    {
        QMutexLocker locker(&m_lock);
        for (const QString& key : keys) {
            const quint64 token = m_suppressTokens.value(key, 0) + 1;
            m_suppressTokens.insert(key, token);
            set.insert(key, token);
        }
    }
    std::weak_ptr<VTTaskCheckboxWriteBack> weak = existingForDocument(*m_document);
    platform::performAfterDelay(kSuppressionMs, [weak, set] {
        auto self = weak.lock();
        if (!self) return;
        QMutexLocker locker(&self->m_lock);
        for (auto it = set.begin(); it != set.end(); ++it)
            if (self->m_suppressTokens.value(it.key()) == it.value())
                self->m_suppressTokens.remove(it.key());
    });
}

bool VTTaskCheckboxWriteBack::taskCheckboxWatchIsSuppressedForPath(const QString& path) const {
    if (path.isEmpty()) return false;
    const QStringList keys = suppressionKeys(path);
    QMutexLocker locker(&m_lock);
    for (const QString& key : keys)
        if (m_suppressTokens.contains(key)) return true;
    return false;
}

bool VTTaskCheckboxWriteBack::watchIsSuppressed(const MarkdownDocument& document, const QString& path) {
    const auto state = existingForDocument(document);
    return state && state->taskCheckboxWatchIsSuppressedForPath(path);
}

// ---- The render's side ----

QString VTStampTaskCheckboxesInPage(const MarkdownDocument& document, const QString& html,
                                    const QString& assembledMarkdown) {
    if (!platform::UserDefaults::standardUserDefaults().boolForKey(QStringLiteral("convertGithubCheckboxes")) ||
        assembledMarkdown.isEmpty())
        return html;
    const QString source = VTTaskCheckboxWriteBack::taskCheckboxSourcePath(document);
    if (source.isEmpty()) return html;
    const QHash<QString, QString> files = MultiMarkdown::taskListSourcesByPathInMarkdown(assembledMarkdown, source);
    return MultiMarkdown::htmlByStampingTaskCheckboxes(html, source, [&files](const QString& path) {
        const QString key = path.isEmpty() ? path : MultiMarkdown::taskCheckboxStandardPath(path);
        const auto it = files.constFind(key);
        if (it != files.constEnd()) return *it;
        VTError error;
        const auto file = VTTaskCheckboxFiles::read(path, &error);
        return file ? file->text : QString();
    });
}

void VTInstallTaskCheckboxConversion() {
    // Installed at every call (it is cheap), so that these stay in force whatever came since.
    MultiMarkdownHelperServices helpers = MultiMarkdownHelperServices::current();
    helpers.convertGithubCheckboxes = [](const QString& text, const QString& owner) {
        return MultiMarkdown::convertGithubCheckboxes(text, owner);
    };
    MultiMarkdownHelperServices::install(helpers);
}
