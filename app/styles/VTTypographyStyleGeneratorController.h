#pragma once
// The typography style generator: a window built in code in which a preview style is composed
// from typographic settings (a theme to start from, base sizes, header and body type, colours,
// wrapper padding, indentation) over a live sample page. The page's script (resources
// "TypographyStyleGeneratorPreview.html" and "typography-bundle.js") makes the CSS; the
// generator only evaluates expressions in the page and reads their answers. Saving stores the
// CSS as a custom style (a new entry, or over a custom entry of the same name).
//
// Shown as a sheet on the style manager window; the sheet ends with 1 after a save and 0 on
// Cancel. Diagnostics go straight to the system log. Main thread only.
#include <QColor>
#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <functional>

#include "app/styles/VTStyleEntry.h"

class QComboBox;
class QLineEdit;
class QScrollArea;
class QSplitter;
class QToolButton;
class QVBoxLayout;

namespace platform {
class WebView;
}

// A stepper: a value within a range, moved by its increment with two small arrow buttons.
class VTStepper : public QWidget {
    Q_OBJECT
  public:
    explicit VTStepper(QWidget* parent = nullptr);
    double value() const { return m_value; }
    // Clamped to the range.
    void setValue(double value);
    void setRange(double minimum, double maximum);
    void setIncrement(double increment) { m_increment = increment; }
    double minimum() const { return m_minimum; }
    double maximum() const { return m_maximum; }
    double increment() const { return m_increment; }
    void stepUp() { step(+1); }
    void stepDown() { step(-1); }

  Q_SIGNALS:
    void stepped();

  private:
    void step(int direction);
    double m_value = 0, m_minimum = 0, m_maximum = 100, m_increment = 1;
};

// A colour well: a button that shows its colour and opens the colour dialog.
class VTColorWell : public QPushButton {
    Q_OBJECT
  public:
    explicit VTColorWell(QWidget* parent = nullptr);
    QColor color() const { return m_color; }
    void setColor(const QColor& color);

  Q_SIGNALS:
    void colorChanged();

  private:
    QColor m_color;
};

class VTTypographyStyleGeneratorController : public QObject {
    Q_OBJECT
  public:
    static constexpr double kPageSettleSeconds = 0.2;

    // Builds the window and its controls and starts loading the page.
    explicit VTTypographyStyleGeneratorController(QObject* parent = nullptr);
    ~VTTypographyStyleGeneratorController() override;

    QDialog* window() const { return m_window; }
    // Shows the window as a sheet on `parent`; `didEnd` gets the return code once it ends.
    void beginSheetForWindow(QWidget* parent, std::function<void(int returnCode)> didEnd);
    bool isSheet() const { return bool(m_didEnd); }

    // ---- state
    QVariantMap currentConfig() const { return m_currentConfig; }
    QString currentThemeName() const { return m_currentThemeName; }
    QStringList availableThemes() const { return m_availableThemes; }
    bool scriptInPlace() const { return m_scriptInPlace; }

    // ---- window parts and controls
    platform::WebView* previewWebView() const { return m_previewWebView; }
    QSplitter* splitView() const { return m_splitView; }
    QScrollArea* controlsScrollView() const { return m_controlsScrollView; }
    QPushButton* saveButton() const { return m_saveButton; }
    QPushButton* cancelButton() const { return m_cancelButton; }
    QLineEdit* titleField = nullptr;
    QComboBox* themePopUp = nullptr;
    QLineEdit* fontSizeField = nullptr;
    VTStepper* fontSizeStepper = nullptr;
    QLineEdit* lineHeightField = nullptr;
    VTStepper* lineHeightStepper = nullptr;
    QLineEdit* scaleRatioField = nullptr;
    VTStepper* scaleRatioStepper = nullptr;
    QLineEdit* paragraphSpacingField = nullptr;
    VTStepper* paragraphSpacingStepper = nullptr;
    QComboBox* headerFontPopUp = nullptr;
    QComboBox* headerWeightPopUp = nullptr;
    VTColorWell* headerGrayColorWell = nullptr;
    VTColorWell* h1ColorWell = nullptr;
    VTColorWell* h2ColorWell = nullptr;
    VTColorWell* h3ColorWell = nullptr;
    VTColorWell* h4ColorWell = nullptr;
    VTColorWell* h5ColorWell = nullptr;
    VTColorWell* h6ColorWell = nullptr;
    QComboBox* bodyFontPopUp = nullptr;
    QComboBox* bodyWeightPopUp = nullptr;
    QComboBox* boldWeightPopUp = nullptr;
    VTColorWell* bodyGrayColorWell = nullptr;
    VTColorWell* backgroundColorWell = nullptr;
    VTColorWell* baseTextColorWell = nullptr;
    VTColorWell* linkColorWell = nullptr;
    VTColorWell* emphasisColorWell = nullptr;
    VTColorWell* strongColorWell = nullptr;
    QLineEdit* wrapperPaddingField = nullptr;
    VTStepper* wrapperPaddingStepper = nullptr;
    QLineEdit* paragraphIndentField = nullptr;
    VTStepper* paragraphIndentStepper = nullptr;
    QLineEdit* listIndentField = nullptr;
    VTStepper* listIndentStepper = nullptr;
    QLineEdit* blockquoteIndentField = nullptr;
    VTStepper* blockquoteIndentStepper = nullptr;

    // ---- page start-up
    void loadPreviewHTML();
    void loadTypographyBundle();
    void initializeTheme(const QString& name);
    void populateControlsFromConfig(const QVariantMap& config);

    // ---- controls
    void titleChanged();
    void themeChanged();
    void fontSizeChanged();
    void lineHeightChanged();
    void scaleRatioChanged();
    void paragraphSpacingChanged();
    void headerFontChanged();
    void headerWeightChanged();
    void headerGrayChanged();
    void headlineColorChanged(QObject* sender);
    void bodyFontChanged();
    void bodyWeightChanged();
    void boldWeightChanged();
    void bodyGrayChanged();
    void backgroundColorChanged();
    void baseTextColorChanged();
    void linkColorChanged();
    void emphasisColorChanged();
    void strongColorChanged();
    void wrapperPaddingChanged();
    void paragraphIndentChanged();
    void listIndentChanged();
    void blockquoteIndentChanged();
    // Routers: the handler of the stepper's row; the field's value into its stepper, then the
    // row's handler.
    void stepperChanged(QObject* sender);
    void numericFieldChanged(QObject* sender);

    // ---- saving
    void saveStyle();
    void cancel();
    void saveStyleWithCSS(const QString& css, const QString& title);
    void writeCSSWithTitle(const QString& css, const QString& title);
    void writeCSSToExistingEntry(const QString& css, const VTStyleEntry& entry);
    QString uniqueStyleNameFromTitle(const QString& title);
    void updateTypographyConfig();
    static QString cssColorStringFromColor(const QColor& color);
    // The CSS family list a typeface of the pop-ups stands for.
    static QVariantList fontFamilyListForTypeface(const QString& typeface);

    // Evaluates script in the page; `done` gets its value (invalid for undefined) and the text
    // of a thrown error ("" when none).
    void evaluate(const QString& script,
                  std::function<void(const QVariant& value, const QString& error)> done);

  Q_SIGNALS:
    // For observers (and tests) of the page's progress.
    void themesLoaded();
    void themeInitialized(const QString& name);
    void configUpdated();
    void sheetEnded(int returnCode);

  private:
    struct NumericRow {
        QLineEdit* field = nullptr;
        VTStepper* stepper = nullptr;
        bool pixels = false;
        const char* key = nullptr;
        void (VTTypographyStyleGeneratorController::*handler)() = nullptr;
    };

    void setupWindow();
    void setupInterface();
    void setupBottomToolbar();
    void setupPreviewPane();
    void setupControlsPane();
    QWidget* createGroupBoxWithTitle(const QString& title, QWidget* content);
    QWidget* createFieldWithStepper(const QString& unit, QLineEdit** field, VTStepper** stepper,
                                    double value, double minVal, double maxVal,
                                    double stepVal = 1);
    QWidget* createLabel(const QString& text);
    void addLabeledControl(const QString& label, QWidget* control, QVBoxLayout* stack);
    void populateFontPopUp(QComboBox* popUp);
    void populateWeightPopUp(QComboBox* popUp);
    void navigationFinished(bool ok);
    void numericRowChanged(const NumericRow& row);
    const NumericRow* rowForStepper(const QObject* stepper) const;
    const NumericRow* rowForField(const QObject* field) const;
    void setConfigValue(const char* key, const QVariant& value);
    void endWithReturnCode(int code);
    void log(const QString& line) const;
    void showAlert(const QString& message, const QString& informative, bool warning = false);

    QPointer<QDialog> m_window;
    platform::WebView* m_previewWebView = nullptr;
    QSplitter* m_splitView = nullptr;
    QScrollArea* m_controlsScrollView = nullptr;
    QWidget* m_controlsStackView = nullptr;
    QWidget* m_bottomToolbar = nullptr;
    QPushButton* m_saveButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QList<NumericRow> m_numericRows;
    QVariantMap m_currentConfig;
    QString m_currentThemeName;
    QStringList m_availableThemes;
    bool m_scriptInPlace = false;
    std::function<void(int)> m_didEnd;
    bool m_ended = false;
};
