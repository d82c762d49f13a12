#include "app/processing/FrontEndServices.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <memory>
#include <mutex>

namespace processing {
namespace {

QString defaultResourcesFolder() {
    const QString fromEnv = qEnvironmentVariable("VANTRY_RESOURCES_DIR");
    if (!fromEnv.isEmpty() && QFileInfo(fromEnv).isDir()) return fromEnv;
    // Installed beside the executable, else the source tree the build came from.
    if (QCoreApplication::instance()) {
        const QString besideApp =
            QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("resources"));
        if (QFileInfo(besideApp).isDir()) return besideApp;
    }
#ifdef VANTRY_SOURCE_RESOURCES_DIR
    const QString source = QStringLiteral(VANTRY_SOURCE_RESOURCES_DIR);
    if (QFileInfo(source).isDir()) return source;
#endif
    return QString();
}

FrontEndServices withDefaults(FrontEndServices s) {
    auto same = [](const QString& text) { return text; };
    auto empty = [](const QString&) { return QString(); };
    if (!s.tocListStylesCSS) s.tocListStylesCSS = [](const QList<int>&) { return QString(); };
    if (!s.exportFontSizeCSS) s.exportFontSizeCSS = [](double, bool) { return QString(); };
    if (!s.renderCriticMarkup) s.renderCriticMarkup = same;
    if (!s.stringByStrippingMetadataHTMLComments) s.stringByStrippingMetadataHTMLComments = same;
    if (!s.removeIndentedCodeBlocks) s.removeIndentedCodeBlocks = same;
    if (!s.tableOfContentsHTMLWithOstrel) s.tableOfContentsHTMLWithOstrel = empty;
    if (!s.normalizeSyntax) s.normalizeSyntax = same;
    if (!s.markdownToTableOfContents) s.markdownToTableOfContents = empty;
    if (!s.resourcesFolder) s.resourcesFolder = defaultResourcesFolder;
    return s;
}

std::mutex& servicesMutex() {
    static std::mutex m;
    return m;
}

std::shared_ptr<const FrontEndServices>& current() {
    static std::shared_ptr<const FrontEndServices> s =
        std::make_shared<const FrontEndServices>(withDefaults({}));
    return s;
}

}  // namespace

std::shared_ptr<const FrontEndServices> frontEndServices() {
    std::lock_guard lock(servicesMutex());
    return current();
}

void setFrontEndServices(const FrontEndServices& services) {
    auto next = std::make_shared<const FrontEndServices>(withDefaults(services));
    std::lock_guard lock(servicesMutex());
    current() = std::move(next);
}

void resetFrontEndServices() {
    setFrontEndServices({});
}

}  // namespace processing
