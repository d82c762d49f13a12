/*
 * Holds the one style environment the whole process shares and answers its questions by forwarding
 * them to the application shell, the reading state and the deck code. A mutex guards reading and
 * replacing the shared pointer, but not the calls later made through it. Callers receive their own
 * shared_ptr, so a replaced environment lives until its last holder lets go. Where the shell
 * instance is needed and there is none, the call does nothing or returns no value.
 */
#include <mutex>

#include "platform/core/Log.h"
#include "app/document/VTDocumentStyleEnvironment.h"
#include "app/document/VTDeckRenderState.h"
#include "app/pipeline/VTDeckSource.h"
#include "app/preview/VTAppShell.h"
#include "app/preview/VTReadingState.h"

namespace {

std::mutex& environmentMutex() {
    static std::mutex m;
    return m;
}

// Returns a reference to the shared slot itself, so use it only while holding environmentMutex().
std::shared_ptr<VTDocumentStyleEnvironment>& current() {
    static std::shared_ptr<VTDocumentStyleEnvironment> e =
        std::make_shared<VTDocumentStyleEnvironment>();
    return e;
}

}  // namespace

std::shared_ptr<VTDocumentStyleEnvironment> VTDocumentStyleEnvironment::shared() {
    std::lock_guard lock(environmentMutex());
    return current();
}

void VTDocumentStyleEnvironment::setShared(
    std::shared_ptr<VTDocumentStyleEnvironment> environment) {
    std::lock_guard lock(environmentMutex());
    // Null installs a fresh default, so shared() never returns null and callers can use the result
    // unchecked.
    current() = environment ? std::move(environment)
                            : std::make_shared<VTDocumentStyleEnvironment>();
}

bool VTDocumentStyleEnvironment::teleprompterActive(const MarkdownDocument& document) {
    const auto active = VTReadingState::current().teleprompterActive;
    // A callback that is not set counts as inactive.
    return active && active(document);
}

bool VTDocumentStyleEnvironment::deckActive(const MarkdownDocument& document) {
    return VTDeckRenderState::of(document).deckActive();
}

QString VTDocumentStyleEnvironment::canonicalDeckThemeID(const QString& theme) {
    return VTDeckSource::canonicalThemeID(theme);
}

QString VTDocumentStyleEnvironment::canonicalDeckAppearance(const QString& appearance) {
    return VTDeckSource::canonicalAppearance(appearance);
}

void VTDocumentStyleEnvironment::rebuildApplicationStyleMenu() {
    if (VTAppShell* controller = VTAppShell::shared()) controller->rebuildStyleMenu();
}

QStringList VTDocumentStyleEnvironment::wordStyles() {
    return VTAppShell::wordStyles();
}

std::optional<qint64> VTDocumentStyleEnvironment::documentTabbingMode() {
    if (VTAppShell* controller = VTAppShell::shared()) return controller->documentTabbingMode();
    return std::nullopt;
}

bool VTDocumentStyleEnvironment::isMacAppStoreSandboxed() {
    return false;
}

void VTDocumentStyleEnvironment::openSettingsSection(const QString& section) {
    DDLogInfo(QStringLiteral("The Settings window is not available yet (section %1)").arg(section));
}
