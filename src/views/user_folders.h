// The desktop's own music and documents folders, which the user may have renamed or moved.
#pragma once

#include <filesystem>
#include <optional>

namespace dovrel::views {

// The user's choice in user-dirs.dirs (under the configuration base) when it names a folder under
// $HOME or an absolute one, else $HOME/Music and $HOME/Documents.
enum class UserFolder { Music, Documents };
std::optional<std::filesystem::path> user_folder(UserFolder which);

}  // namespace dovrel::views
