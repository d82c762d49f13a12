#pragma once
// Whether Ask About Document is offered, and why it cannot be used when it is not, read afresh
// at every call from the language model's availability (nothing is cached).
#include <QString>
#include <optional>

class VTDocumentIntelligenceAvailability {
  public:
    // The menu items are shown: the model is available, or the user could still make it work.
    static bool isMenuVisible();
    // The feature can be used now.
    static bool isFeatureVisible();
    // Does nothing: every answer is read afresh anyway.
    static void refreshAvailability();
    // Why the feature cannot be used; none when it can.
    static std::optional<QString> unavailabilityMessage();
};

struct AppServices;
// The application shell's hooks: the menu items follow isMenuVisible, and becoming active
// refreshes the availability first.
void VTInstallDocumentIntelligenceServices(AppServices& services);
