// The recorder folder buttons; see uRecorderFolders.h.
#include "uRecorderFolders.h"

#include "uZORFiles.h"
#include "uZORStrings.h"

bool ChooseRecorderFolder(IZORDialogs& Dialogs, const std::string& FieldText, std::string& Chosen)
{
    return Dialogs.ChooseFolder(kRecorderFolderDialogTitle, TrimBlanks(std::string_view(FieldText)), Chosen);
}

void OpenRecorderFolder(const TZORAppConfig& Config, int Tag, IZORDialogs& Dialogs)
{
    if (Tag < 0 || static_cast<size_t>(Tag) >= Config.Slots.size())
        return;
    const std::string folder = TrimBlanks(std::string_view(Config.Slots[static_cast<size_t>(Tag)].OutputFolder));
    if (folder.empty())
        return;
    // A folder that cannot be made is still handed over: the file manager says what is wrong.
    ZORForceDirectories(folder);
    Dialogs.OpenFolder(folder);
}
