// The few Win32 values that window code passes through the layer. Where
// <windows.h> is already included its macros stand; the values are the same.
#pragma once

namespace forms {

#ifndef MB_YESNO
inline constexpr unsigned MB_OK = 0x0;
inline constexpr unsigned MB_YESNO = 0x4;
inline constexpr unsigned MB_ICONERROR = 0x10;
inline constexpr unsigned MB_ICONWARNING = 0x30;
inline constexpr unsigned MB_DEFBUTTON2 = 0x100;
inline constexpr int IDOK = 1;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;
#endif

#ifndef DEFAULT_CHARSET
inline constexpr unsigned char DEFAULT_CHARSET = 1;
#endif

} // namespace forms
