/*
 * Builds a fixed-size modal dialog from absolute coordinates and reports its outcome once to a
 * delegate. The create button reads the widgets, closes the window and passes the choices on;
 * Cancel, Escape and the close button share one cancelling path. A flag set by whichever path
 * comes first makes later ones do nothing.
 */
#include "app/importers/MarsEdit/VTMarsEditBookDialogController.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>

namespace {

constexpr int kWidth = 500;
constexpr int kHeight = 400;

// The layout is given from the bottom-left corner; Qt measures from the top-left.
QRect frame(double x, double y, double width, double height) {
    // The y given is the control's lower edge, so its height is subtracted too: frame(20, 350,
    // 120, 17) has its top at 400 - 350 - 17 = 33. Half points are rounded after the flip, so y
    // 237.5 with height 20 gives 142.5 and then 143.
    return QRect(qRound(x), qRound(kHeight - y - height), qRound(width), qRound(height));
}

}  // namespace

VTMarsEditBookDialogController::VTMarsEditBookDialogController(const QStringList& blogs, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_blogs(blogs) {
    setWindowTitle(QStringLiteral("Create Book from MarsEdit Blog"));
    setWindowModality(Qt::ApplicationModal);
    // No layout manager is used, so the controls would not follow a change of size.
    setFixedSize(kWidth, kHeight);
    setupUI();
}

void VTMarsEditBookDialogController::setupUI() {
    auto* blogLabel = new QLabel(QStringLiteral("Blog:"), this);
    blogLabel->setGeometry(frame(20, 350, 120, 17));

    m_blogPopup = new QComboBox(this);
    m_blogPopup->setGeometry(frame(150, 347, 300, 26));
    m_blogPopup->clear();
    m_blogPopup->addItems(m_blogs);
    // With no blogs the popup stays empty, and confirming then passes an empty blog name.
    if (!m_blogs.isEmpty()) m_blogPopup->setCurrentIndex(0);

    auto* postsLabel = new QLabel(QStringLiteral("Posts:"), this);
    postsLabel->setGeometry(frame(20, 300, 120, 17));

    m_allPostsRadio = new QRadioButton(QStringLiteral("All Posts"), this);
    m_allPostsRadio->setGeometry(frame(150, 300, 300, 20));
    m_selectedPostsRadio = new QRadioButton(QStringLiteral("Selected Posts"), this);
    m_selectedPostsRadio->setGeometry(frame(150, 275, 300, 20));
    m_scopeGroup = new QButtonGroup(this);
    m_scopeGroup->setExclusive(true);
    m_scopeGroup->addButton(m_allPostsRadio);
    m_scopeGroup->addButton(m_selectedPostsRadio);
    m_allPostsRadio->setChecked(true);

    auto checkbox = [this](const char* text, double y, bool on) {
        auto* box = new QCheckBox(QString::fromUtf8(text), this);
        box->setGeometry(frame(150, y, 300, 20));
        box->setChecked(on);
        return box;
    };
    m_includeDraftsCheckbox = checkbox("Include draft posts", 237.5, false);
    m_includeTagsCheckbox = checkbox("Include tags line", 212.5, true);
    m_includePermalinkCheckbox = checkbox("Include permalink", 187.5, true);
    m_pageBreakBeforeH2Checkbox = checkbox("Insert page breaks before each post heading", 162.5, false);

    m_cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancelButton->setGeometry(frame(265, 20, 100, 32));
    // Push buttons in a QDialog are auto-default, so without this Return would press Cancel
    // whenever it has the focus.
    m_cancelButton->setAutoDefault(false);
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { cancelButtonClicked(); });

    m_okButton = new QPushButton(QStringLiteral("Create Book"), this);
    m_okButton->setGeometry(frame(380, 20, 100, 32));
    m_okButton->setDefault(true);  // Return confirms
    connect(m_okButton, &QPushButton::clicked, this, [this] { okButtonClicked(); });
}

// Blocks in exec until the dialog ends. The delegate is called from within the button's handler,
// so it has already been told when this returns.
void VTMarsEditBookDialogController::showDialog() {
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    exec();
}

void VTMarsEditBookDialogController::okButtonClicked() {
    // Nothing sets the flag back, so a dialog object reports one outcome in its lifetime.
    if (m_ended) return;
    m_ended = true;
    const QString blog = m_blogPopup->currentText();
    // The scope is passed as the plain word "all" or "selected", which delegates must compare
    // against.
    const QString scope = m_allPostsRadio->isChecked() ? QStringLiteral("all") : QStringLiteral("selected");
    const bool drafts = m_includeDraftsCheckbox->isChecked();
    const bool tags = m_includeTagsCheckbox->isChecked();
    const bool permalink = m_includePermalinkCheckbox->isChecked();
    const bool pageBreaks = m_pageBreakBeforeH2Checkbox->isChecked();
    done(QDialog::Accepted);
    // The delegate comes last, after the window has closed, so it can open windows of its own
    // without this one in front. Without a delegate the choice is dropped and the dialog just
    // closes.
    if (m_delegate)
        m_delegate->marsEditBookDialogControllerDidSelectBlog(this, blog, scope, drafts, tags, permalink, pageBreaks);
}

void VTMarsEditBookDialogController::cancelButtonClicked() {
    if (m_ended) return;
    m_ended = true;
    done(QDialog::Rejected);
    if (m_delegate) m_delegate->marsEditBookDialogControllerDidCancel(this);
}

void VTMarsEditBookDialogController::reject() {
    // Qt's own handling of Escape and of the close event ends in reject, so overriding it is
    // enough to inform the delegate. The cancel path ends with done and not with reject, which
    // would call back into here.
    cancelButtonClicked();
}
