#pragma once
// The properties a menu item carries besides its text: the command it sends and its tag.

namespace vtmenu {

inline constexpr const char* kActionProperty = "vtAction";
inline constexpr const char* kTagProperty = "vtTag";

}  // namespace vtmenu
