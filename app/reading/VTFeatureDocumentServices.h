#pragma once
// The document services' defaults that reach the feature subsystems: the PDF import, the
// preview's task write-back, backlinks, editor and window commands, the reading modes, the
// statistics and proofing. The document's layer cannot see them, so its defaults forward to
// these once they are installed (VTDocumentServices::featureDefaults).
#include "app/document/VTDocumentServices.h"

class VTFeatureDocumentServices : public VTDocumentServices {
  public:
    bool isPDFImportCachePath(const MarkdownDocument& document, const QString& path) const override;
    QString pdfImportSourcePath(const MarkdownDocument& document) const override;
    bool pdfImportConversionInProgress(const MarkdownDocument& document) const override;

    bool taskCheckboxWatchIsSuppressedForPath(const MarkdownDocument& document,
                                              const QString& path) const override;
    void updateBacklinksData(MarkdownDocument& document) override;
    void scheduleWatchReloadForExternalDocument(MarkdownDocument& document) override;
    void openFileInEditor(MarkdownDocument& document, const QString& path) override;

    bool isReviewModeActive(const MarkdownDocument& document) const override;
    bool openFirstReviewFile(MarkdownDocument& document) override;
    void reviewQueueDidChange(MarkdownDocument& document) override;
    void mergePendingTextBundleHighlightsIfNeeded(MarkdownDocument& document) override;
    void repaintOrphanedReadingHighlights(MarkdownDocument& document) override;
    void teardownForClose(MarkdownDocument& document) override;

    void enableProofingMenuItems(MarkdownDocument& document, bool enabled) override;
    void createStatisticsStore(MarkdownDocument& document, bool analyzeReadability) override;
    void statisticsSettingChanged(MarkdownDocument& document, const QString& key,
                                  const QVariant& value) override;
    void cancelStatistics(MarkdownDocument& document) override;
    std::optional<QString> detectedLanguage(const QString& text) override;

    // The tab switch and the find commands of the document's preview window ("switchTabs",
    // "showSearchField", "doFindNext", "doFindReverse", "hideSearchField"); false for any other.
    static bool performPreviewWindowCommand(MarkdownDocument& document, const QString& command);
    bool performModeCommand(MarkdownDocument& document, const QString& command,
                            const QVariant& argument) override;
    void performWindowCommand(MarkdownDocument& document, const QString& command,
                              const QVariant& argument) override;
};

// Makes these the document services' feature defaults (once; later calls do nothing). Called at
// start-up by the shell and by the test programs' sandbox.
void VTInstallFeatureDocumentServices();
