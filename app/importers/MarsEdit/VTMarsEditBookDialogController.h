#pragma once
// The modal window in which the user picks the MarsEdit blog and the options of a book. The
// choice, or the cancellation, goes to the delegate after the window has closed; closing it
// with the title bar's button counts as Cancel.
#include <QDialog>
#include <QStringList>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QPushButton;
class QRadioButton;
class VTMarsEditBookDialogController;

class VTMarsEditBookDialogControllerDelegate {
  public:
    virtual ~VTMarsEditBookDialogControllerDelegate() = default;
    virtual void marsEditBookDialogControllerDidSelectBlog(VTMarsEditBookDialogController* dialog,
                                                           const QString& blogName, const QString& postScope,
                                                           bool includeDrafts, bool includeTags,
                                                           bool includePermalink, bool pageBreakBeforeH2) = 0;
    virtual void marsEditBookDialogControllerDidCancel(VTMarsEditBookDialogController* dialog) = 0;
};

class VTMarsEditBookDialogController : public QDialog {
  public:
    explicit VTMarsEditBookDialogController(const QStringList& blogs, QWidget* parent = nullptr);

    VTMarsEditBookDialogControllerDelegate* delegate() const { return m_delegate; }
    void setDelegate(VTMarsEditBookDialogControllerDelegate* delegate) { m_delegate = delegate; }

    // Centres the window and runs it modally until one of its buttons (or its close button)
    // ends it.
    void showDialog();

    void okButtonClicked();
    void cancelButtonClicked();

    const QStringList& blogs() const { return m_blogs; }
    QComboBox* blogPopup() const { return m_blogPopup; }
    QRadioButton* allPostsRadio() const { return m_allPostsRadio; }
    QRadioButton* selectedPostsRadio() const { return m_selectedPostsRadio; }
    QCheckBox* includeDraftsCheckbox() const { return m_includeDraftsCheckbox; }
    QCheckBox* includeTagsCheckbox() const { return m_includeTagsCheckbox; }
    QCheckBox* includePermalinkCheckbox() const { return m_includePermalinkCheckbox; }
    QCheckBox* pageBreakBeforeH2Checkbox() const { return m_pageBreakBeforeH2Checkbox; }
    QPushButton* okButton() const { return m_okButton; }
    QPushButton* cancelButton() const { return m_cancelButton; }

    // Escape and the title bar's close button end the dialog as Cancel does.
    void reject() override;

  private:
    void setupUI();

    VTMarsEditBookDialogControllerDelegate* m_delegate = nullptr;
    QStringList m_blogs;
    bool m_ended = false;
    QComboBox* m_blogPopup = nullptr;
    QRadioButton* m_allPostsRadio = nullptr;
    QRadioButton* m_selectedPostsRadio = nullptr;
    QButtonGroup* m_scopeGroup = nullptr;
    QCheckBox* m_includeDraftsCheckbox = nullptr;
    QCheckBox* m_includeTagsCheckbox = nullptr;
    QCheckBox* m_includePermalinkCheckbox = nullptr;
    QCheckBox* m_pageBreakBeforeH2Checkbox = nullptr;
    QPushButton* m_okButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
};
