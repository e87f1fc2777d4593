// The private per-user temporary folder and folders made inside it. Other users can write
// to the system temp folder, so every folder used here must be a real directory owned by
// us: a link or someone else's folder is refused rather than followed.
#pragma once

#include <string>

// $XDG_RUNTIME_DIR when it is set to an absolute path, else <temp>/ZORVigil-<uid>
// (<temp> is $TMPDIR when absolute, else /tmp), created with mode 0700.
// Returns false with a reason in Error when the folder cannot be made or is not ours.
bool ZORUserTempFolder(std::string& Folder, std::string& Error);
// The same folder, with the reason as an errno value: ELOOP a link, ENOTDIR not a folder,
// EPERM owned by another user or (for the folder made here) open to others.
bool ZORUserTempFolder(std::string& Folder, int& ErrorNumber);

// Path itself (its parent must exist): created with mode 0700 when missing; true only when
// it is then a directory, not a link, owned by the effective user.
bool ZOREnsurePrivateFolder(const std::string& Path, std::string& Error);

// ZORUserTempFolder() + "/" + Name, made and checked the same way.
bool ZORUserTempSubfolder(const std::string& Name, std::string& Folder, std::string& Error);
