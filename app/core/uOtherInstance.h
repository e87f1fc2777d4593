// A second copy that may not run: what it says, and the messages through which the copy that
// runs writes that into its own history when the second copy cannot (the running copy holds
// the history file). Used by both hosts: the refused copy sends, the running one's session
// logs.
#pragma once

#include <cstdint>
#include <string>

// What a second start says (Portuguese, one line): ThisIsService is the copy that cannot
// start, OtherIsService the one that runs.
std::string OtherInstanceText(bool ThisIsService, bool OtherIsService);

// Registered message numbers, the same in every process: a refused service start, and a
// window refused because a service records.
uint32_t RefusedServiceMessage();
uint32_t RefusedWindowMessage();
