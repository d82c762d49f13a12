/*
 * Turns the language model's current availability into yes-or-no answers and a message for the
 * user, and hands two of these functions to the application shell as hooks.
 */
#include "app/analysis/VTDocumentIntelligenceAvailability.h"

#include "app/analysis/VTDocumentIntelligenceService.h"
#include "app/preview/AppServices.h"
#include "platform/services/LanguageModel.h"

using platform::LanguageModelAvailability;

bool VTDocumentIntelligenceAvailability::isMenuVisible() {
    // Not enabled, not ready and other all keep the menu, so that showDocumentIntelligencePanel()
    // can explain what is wrong; only notEligible hides it.
    return platform::languageModel().availability() != LanguageModelAvailability::notEligible;
}

bool VTDocumentIntelligenceAvailability::isFeatureVisible() {
    return platform::languageModel().availability() == LanguageModelAvailability::available;
}

void VTDocumentIntelligenceAvailability::refreshAvailability() {}

std::optional<QString> VTDocumentIntelligenceAvailability::unavailabilityMessage() {
    // Each case below except the available one sets the key; a new availability value needs its
    // own case, or the key is still null when it is read after the switch.
    const char* key = nullptr;
    switch (platform::languageModel().availability()) {
    case LanguageModelAvailability::available:
        return std::nullopt;
    case LanguageModelAvailability::notEligible:
        key = "This computer has no on-device language model.";
        break;
    case LanguageModelAvailability::notEnabled:
        key = "Turn on the on-device language model to use Ask About Document.";
        break;
    case LanguageModelAvailability::notReady:
        key = "The on-device language model is still preparing on this computer. Try again shortly.";
        break;
    case LanguageModelAvailability::other:
        key = "The on-device language model is not available right now.";
        break;
    }
    return VTDocumentIntelligenceLocalizedString(QString::fromUtf8(key));
}

void VTInstallDocumentIntelligenceServices(AppServices& services) {
    services.documentIntelligenceMenuVisible = [] { return VTDocumentIntelligenceAvailability::isMenuVisible(); };
    services.refreshDocumentIntelligenceAvailability = [] { VTDocumentIntelligenceAvailability::refreshAvailability(); };
}
