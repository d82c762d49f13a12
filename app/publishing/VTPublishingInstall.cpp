/*
 * Fills two hooks of the application services with lambdas, one installing the publish menu and
 * one passing login address text on.
 */
#include "app/publishing/VTPublishingInstall.h"

#include "app/publishing/VTPublishMenuController.h"
#include "app/preview/AppServices.h"

void VTInstallPublishingServices(AppServices& services) {
    services.installPublishMenu = [] { VTPublishMenuController::installIntoMainMenu(); };
    services.handleLoginURLText = [](const QString& urlText) { VTShareLoginURLHandler::handleLoginURL(urlText); };
}
