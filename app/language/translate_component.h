// Captions and hints of a window or panel put into the current language, and back into English.
#pragma once

class QWidget;

namespace app {

// Translates the text of the labels, buttons, check boxes and list items inside `root` and every
// widget's hint, remembering their English texts. Nothing happens while the table is empty.
void translateComponent(QWidget* root);
// Puts the remembered English texts and hints back.
void revertComponent(QWidget* root);
// Drops what is remembered for the widgets inside `root` and for `root` itself (a panel being closed).
void forgetComponent(QWidget* root);

}  // namespace app
