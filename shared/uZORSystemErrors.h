// How a failed system call reads in a message: "erro 28: sem espaço livre no disco". The
// common errors of files, folders and devices get a Portuguese description; any other gets the
// system's own text. Messages put it in parentheses: "Falha ao criar ... (erro 28: ...)."
#pragma once

#include <string>

// "erro <Errno>: <description>"; Errno is the value errno (or a call's own error result) held.
std::string ZORSystemErrorText(int Errno);
// The Portuguese description alone; empty when there is none for Errno.
const char* ZORSystemErrorDescription(int Errno);
