#pragma once
// The Edit menu's standard commands (Undo, Redo, Cut, Copy, Paste, Select All) for whatever
// view has the keyboard focus: a text field or text view, or a web page (which acts on its own
// focused element or selection).
#include <QString>

class QWidget;

namespace platform {

enum class StandardEdit { Undo, Redo, Cut, Copy, Paste, SelectAll };

// The command of a menu action name ("undo:", "copy:", ...); false for any other name.
bool standardEditForAction(const QString& action, StandardEdit* edit);

// Whether the view can take the command now (an editable view for Undo, Cut and Paste, a
// selection for Copy and Cut, ...). Without a view: false.
bool canPerformStandardEdit(QWidget* focus, StandardEdit edit);

// Whether the view is one that takes these commands at all (a text field, a text view, a web
// page), whatever state it is in.
bool takesStandardEdits(QWidget* focus);

// Runs the command on the view; false when the view takes no such command.
bool performStandardEdit(QWidget* focus, StandardEdit edit);

}  // namespace platform
