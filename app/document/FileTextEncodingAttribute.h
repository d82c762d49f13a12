#pragma once
// The "com.apple.TextEncoding" extended attribute, which names a text file's encoding as
// "IANA-name;CF-number". Stored in the user. namespace, where Linux lets programs write.
#include <QString>
#include <QtGlobal>

namespace FileTextEncodingAttribute {

// String encodings by their platform numbers (what the attribute's readers and writers speak).
using StringEncoding = quint64;
inline constexpr StringEncoding kASCIIStringEncoding = 1;
inline constexpr StringEncoding kNEXTSTEPStringEncoding = 2;
inline constexpr StringEncoding kJapaneseEUCStringEncoding = 3;
inline constexpr StringEncoding kUTF8StringEncoding = 4;
inline constexpr StringEncoding kISOLatin1StringEncoding = 5;
inline constexpr StringEncoding kSymbolStringEncoding = 6;
inline constexpr StringEncoding kNonLossyASCIIStringEncoding = 7;
inline constexpr StringEncoding kShiftJISStringEncoding = 8;
inline constexpr StringEncoding kISOLatin2StringEncoding = 9;
inline constexpr StringEncoding kUnicodeStringEncoding = 10;
inline constexpr StringEncoding kWindowsCP1251StringEncoding = 11;
inline constexpr StringEncoding kWindowsCP1252StringEncoding = 12;
inline constexpr StringEncoding kWindowsCP1253StringEncoding = 13;
inline constexpr StringEncoding kWindowsCP1254StringEncoding = 14;
inline constexpr StringEncoding kWindowsCP1250StringEncoding = 15;
inline constexpr StringEncoding kISO2022JPStringEncoding = 21;
inline constexpr StringEncoding kMacOSRomanStringEncoding = 30;
inline constexpr StringEncoding kUTF16BigEndianStringEncoding = 0x90000100;
inline constexpr StringEncoding kUTF16LittleEndianStringEncoding = 0x94000100;
inline constexpr StringEncoding kUTF32StringEncoding = 0x8c000100;
inline constexpr StringEncoding kUTF32BigEndianStringEncoding = 0x98000100;
inline constexpr StringEncoding kUTF32LittleEndianStringEncoding = 0x9c000100;

// The attribute's name ("user." is added by the extended-attribute layer).
inline constexpr const char* kTextEncodingAttributeName = "com.apple.TextEncoding";

// Writes the attribute for the encoding; false (logged) for an unknown encoding, an empty
// path or a file system that refuses.
bool setTextEncodingAttribute(StringEncoding encoding, const QString& path);

// The encoding the attribute names, or 0 when it is absent, unreadable or unknown.
StringEncoding textEncodingAttributeOfPath(const QString& path);

}  // namespace FileTextEncodingAttribute
