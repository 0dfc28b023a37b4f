#pragma once

namespace kv::editor {

// "Kavelio" + " " + the version shown in the title.
inline constexpr char kProductName[] = "Kavelio";
inline constexpr char kTitleVersion[] = "3.2";

} // namespace kv::editor
