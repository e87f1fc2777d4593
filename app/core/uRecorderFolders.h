// The recorder folder buttons, without widgets: the folder picker behind a recorder's folder
// field and "Abrir pasta", which shows a recorder's saved folder in the file manager.
#pragma once

#include <string>

#include "uConfigManager.h"
#include "uDialogSeam.h"

inline constexpr char kRecorderFolderDialogTitle[] = "Selecione a pasta de destino das gravações:";

// Asks for a folder starting at the field's text, trimmed; true with Chosen when confirmed.
bool ChooseRecorderFolder(IZORDialogs& Dialogs, const std::string& FieldText, std::string& Chosen);

// "Abrir pasta" of recorder Tag 0..2: the folder saved in Config (not the field), trimmed. A
// folder that no longer exists is created with its parents first; an empty folder or another
// tag does nothing.
void OpenRecorderFolder(const TZORAppConfig& Config, int Tag, IZORDialogs& Dialogs);
