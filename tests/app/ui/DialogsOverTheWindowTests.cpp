// Sheets and alerts over the main window, offscreen: closed as a window manager closes a window.

#include "DialogsOverTheWindow.h"

TEST(DialogsOverTheWindow, LeaveTheMainWindowsStateAloneAndItsEmptyTextInSight) {
    uitests::checkDialogsOverTheWindow([](QWidget* window) { window->close(); });
}
