#pragma once
// Message boxes carry text from outside (file names, a document's links, a service's answers).
// Qt's message box shows text that looks like markup as rich text and opens its links when
// clicked; these show it as the characters it is, with no link that opens anything.
class QMessageBox;

namespace platform {

// Call after the box's texts are set.
void showAsPlainText(QMessageBox& box);

}  // namespace platform
