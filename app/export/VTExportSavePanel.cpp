/*
 * Wraps an embedded Qt file dialog in a save dialog and turns its outcome into one URL. Allowed
 * types, given as identifiers or bare extensions, become m_extensions and m_filters, which
 * applyFilters hands to the file dialog. A choice in the file dialog, chooseURL and cancelPanel
 * all meet in finishWith, which settles m_url, stores the folder in the user defaults, ends the
 * dialog and then calls the completion. m_finished lets this happen once and is not reset, so a
 * panel serves a single run.
 */
#include "app/export/VTExportSavePanel.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QVBoxLayout>

#include "platform/core/UserDefaults.h"

namespace {

struct ContentType {
    const char* identifier;
    const char* label;
    const char* extensions;  // space-separated, preferred first
};

// The identifiers the export commands name, and the extensions each stands for.
constexpr ContentType kContentTypes[] = {
    {"net.daringfireball.markdown", "Markdown", "md markdown mdown mmd"},
    {"public.html", "HTML", "html htm"},
    {"com.adobe.pdf", "PDF", "pdf"},
    {"com.apple.ibooks.epub", "EPUB", "epub"},
    {"org.idpf.epub-container", "EPUB", "epub"},
    {"org.openxmlformats.wordprocessingml.document", "Word document", "docx"},
    {"com.microsoft.word.doc", "Word 97 document", "doc"},
    {"org.oasis-open.opendocument.text", "OpenDocument text", "odt"},
    {"public.rtf", "RTF", "rtf"},
    {"com.apple.rtfd", "RTFD", "rtfd"},
    {"org.opml.opml", "OPML", "opml"},
    {"public.opml", "OPML", "opml"},
    {"org.textbundle.package", "TextBundle", "textbundle"},
    {"org.textbundle.textpack", "TextPack", "textpack"},
};

// Registry of the living panels, in order of construction; openPanels filters it. The list is
// built on first use, so no other static depends on its initialization order.
QList<VTExportSavePanel*>& panels() {
    static QList<VTExportSavePanel*> list;
    return list;
}

}  // namespace

QStringList VTExtensionsForContentType(const QString& typeIdentifier) {
    for (const ContentType& t : kContentTypes)
        if (typeIdentifier == QLatin1String(t.identifier))
            return QString::fromLatin1(t.extensions).split(u' ', Qt::SkipEmptyParts);
    return {};
}

QString VTNameFilterForContentType(const QString& typeIdentifier) {
    for (const ContentType& t : kContentTypes) {
        if (typeIdentifier != QLatin1String(t.identifier)) continue;
        QStringList patterns;
        for (const QString& e : QString::fromLatin1(t.extensions).split(u' ', Qt::SkipEmptyParts))
            patterns << QStringLiteral("*.") + e;
        return QStringLiteral("%1 (%2)").arg(QLatin1String(t.label), patterns.join(u' '));
    }
    return QString();
}

// Only the argument is lower-cased, since the table is written in lower case. Where two
// identifiers share an extension the earlier row wins: "epub" gives "com.apple.ibooks.epub" and
// "opml" gives "org.opml.opml".
QString VTContentTypeForExtension(const QString& extension) {
    const QString e = extension.toLower();
    for (const ContentType& t : kContentTypes)
        if (QString::fromLatin1(t.extensions).split(u' ', Qt::SkipEmptyParts).contains(e))
            return QLatin1String(t.identifier);
    return QString();
}

VTExportSavePanel::VTExportSavePanel(QWidget* parent) : QDialog(parent) {
    // Closing must not delete the panel: URL() is read after it has ended.
    setAttribute(Qt::WA_DeleteOnClose, false);
    m_layout = new QVBoxLayout(this);
    m_files = new QFileDialog(this);
    // A QFileDialog is a window by default; the plain widget flag makes it lie inside this
    // dialog's layout.
    m_files->setWindowFlags(Qt::Widget);
    // A native dialog could not be embedded, and has no "fileNameEdit" child for
    // nameFieldStringValue to read.
    m_files->setOption(QFileDialog::DontUseNativeDialog, true);
    m_files->setAcceptMode(QFileDialog::AcceptSave);
    m_files->setFileMode(QFileDialog::AnyFile);
    const QString last = lastFolder();
    m_files->setDirectory(last.isEmpty() ? QDir::homePath() : last);
    m_layout->addWidget(m_files, 1);
    connect(m_files, &QFileDialog::finished, this, [this](int result) {
        if (result == QDialog::Accepted) {
            const QStringList chosen = m_files->selectedFiles();
            if (!chosen.isEmpty()) m_url = urlForPath(chosen.first());
        }
        finishWith(result == QDialog::Accepted && !m_url.isEmpty());
    });
    panels() << this;
}

VTExportSavePanel::~VTExportSavePanel() {
    // Without this, openPanels would follow a pointer to a destroyed panel.
    panels().removeAll(this);
    // The completion never runs from a destructor: its owner may be going too.
    m_completion = nullptr;
}

QList<VTExportSavePanel*> VTExportSavePanel::openPanels() {
    QList<VTExportSavePanel*> open;
    for (VTExportSavePanel* p : panels())
        if (p->isVisible() && !p->m_finished) open << p;
    return open;
}

void VTExportSavePanel::setTitle(const QString& title) { setWindowTitle(title); }

void VTExportSavePanel::setNameFieldStringValue(const QString& name) { m_files->selectFile(name); }

QString VTExportSavePanel::nameFieldStringValue() const {
    // The file dialog's name field holds what the user typed.
    for (QLineEdit* edit : m_files->findChildren<QLineEdit*>(QStringLiteral("fileNameEdit"))) return edit->text();
    const QStringList chosen = m_files->selectedFiles();
    return chosen.isEmpty() ? QString() : QFileInfo(chosen.first()).fileName();
}

void VTExportSavePanel::setDirectoryPath(const QString& path) {
    // The name is read before the folder changes and written back after it, so a suggested name
    // does not depend on whether it was set before or after the folder.
    const QString name = nameFieldStringValue();
    m_files->setDirectory(path);
    if (!name.isEmpty()) setNameFieldStringValue(name);
}

QString VTExportSavePanel::directoryPath() const { return m_files->directory().absolutePath(); }

void VTExportSavePanel::setAllowedContentTypes(const QStringList& typeIdentifiers) {
    m_extensions.clear();
    m_filters.clear();
    for (const QString& id : typeIdentifiers) {
        const QStringList extensions = VTExtensionsForContentType(id);
        if (extensions.isEmpty()) continue;
        m_extensions << extensions.first();
        m_filters << VTNameFilterForContentType(id);
    }
    applyFilters();
}

void VTExportSavePanel::setAllowedFileTypes(const QStringList& extensions) {
    m_extensions.clear();
    m_filters.clear();
    for (const QString& e : extensions) {
        m_extensions << e;
        m_filters << QStringLiteral("%1 (*.%2)").arg(e.toUpper(), e);
    }
    applyFilters();
}

void VTExportSavePanel::setAllowsOtherFileTypes(bool allowed) {
    m_allowsOther = allowed;
    applyFilters();
}

void VTExportSavePanel::applyFilters() {
    const QString name = nameFieldStringValue();
    QStringList filters = m_filters;
    // The file dialog always gets at least one filter, even when each given identifier was
    // unknown.
    if (m_allowsOther || filters.isEmpty()) filters << QStringLiteral("All files (*)");
    m_files->setNameFilters(filters);
    // With other types allowed there is no default suffix, so a name typed without an extension
    // stays as typed.
    m_files->setDefaultSuffix(m_extensions.isEmpty() || m_allowsOther ? QString() : m_extensions.first());
    if (!name.isEmpty()) setNameFieldStringValue(name);
}

void VTExportSavePanel::setCanCreateDirectories(bool allowed) { m_files->setOption(QFileDialog::ReadOnly, !allowed); }

void VTExportSavePanel::setAccessoryView(QWidget* view) {
    // Setting the same view again must stop here, or the code below would schedule the view for
    // deletion while it is still in use. A replaced view is deleted by the panel, so callers must
    // not keep using it.
    if (m_accessory == view) return;
    if (m_accessory) {
        m_layout->removeWidget(m_accessory);
        m_accessory->deleteLater();
    }
    m_accessory = view;
    if (view) m_layout->addWidget(view, 0, Qt::AlignHCenter);
}

// The extension is added, not substituted. With "pdf" allowed, "report" becomes "report.pdf" and
// "report.v2" becomes "report.v2.pdf", because its suffix "v2" is not in the list; "report.PDF"
// stays, as case is ignored.
QUrl VTExportSavePanel::urlForPath(const QString& path) const {
    QString chosen = path;
    const QString suffix = QFileInfo(chosen).suffix().toLower();
    if (!m_allowsOther && !m_extensions.isEmpty() && !m_extensions.contains(suffix, Qt::CaseInsensitive))
        chosen += u'.' + m_extensions.first();
    return QUrl::fromLocalFile(QFileInfo(chosen).absoluteFilePath());
}

void VTExportSavePanel::beginSheet(QWidget* window, std::function<void(bool)> completion) {
    m_completion = std::move(completion);
    if (window) {
        // Reparenting a widget without flags would make it an embedded child of the window;
        // passing Qt::Dialog keeps it a window of its own.
        setParent(window->window(), windowFlags() | Qt::Dialog);
        setWindowModality(Qt::WindowModal);
    } else {
        setWindowModality(Qt::ApplicationModal);
    }
    open();
}

bool VTExportSavePanel::runModal() {
    setWindowModality(Qt::ApplicationModal);
    return exec() == QDialog::Accepted;
}

// The URL is taken as given, without the extension handling of urlForPath. An empty URL ends the
// panel as cancelled.
void VTExportSavePanel::chooseURL(const QUrl& url) {
    m_url = url;
    finishWith(!url.isEmpty());
}

void VTExportSavePanel::cancelPanel() { finishWith(false); }

QString VTExportSavePanel::lastFolder() {
    const QString folder =
        platform::UserDefaults::standardUserDefaults().stringForKey(QLatin1String(kLastFolderKey));
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QString();
}

void VTExportSavePanel::finishWith(bool ok) {
    if (m_finished) return;
    m_finished = true;
    // A cancelled panel must not report a file picked earlier.
    if (!ok) m_url = QUrl();
    if (ok && m_url.isLocalFile())
        platform::UserDefaults::standardUserDefaults().setObject(QFileInfo(m_url.toLocalFile()).absolutePath(),
                                                                 QLatin1String(kLastFolderKey));
    done(ok ? QDialog::Accepted : QDialog::Rejected);
    // The completion is moved into a local and the member cleared before the call, so the function
    // being run does not live in the panel. No member is touched after it.
    if (auto completion = std::move(m_completion)) {
        m_completion = nullptr;
        completion(ok);
    }
}
