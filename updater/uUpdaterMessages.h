// The updater's only way of talking to the user: an error box.
#pragma once

#include <string>

// Writes "Title: Text" to standard error and, when a display is available, shows an error
// box with an OK button and waits for it to be closed. A box that cannot be shown never
// stops the updater: it is drawn by a child process.
void ShowUpdaterError(const std::string& Title, const std::string& Text);
