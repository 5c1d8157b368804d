#pragma once
// Conversion between Qt text and the GBK bytes of the program's files, over glibc iconv.
//
// The files are written as GB18030, the superset of GBK that is byte for byte the same on
// every GBK character, so any character a user types survives a round trip while every
// GBK file still reads as before. All functions are thread-safe (each call owns its iconv
// descriptor).
#include <QByteArray>
#include <QString>

namespace tolvane::platform {

// A closed range of Unicode code points.
struct CodePointRange {
    char32_t first;
    char32_t last;
};

// Every character GB18030 (as glibc's iconv writes it) has no bytes for, besides unpaired
// UTF-16 surrogates: 24 private-use characters whose GBK codes were given to characters that
// Unicode has since encoded elsewhere. Every other code point, U+0000 to U+10FFFF, encodes.
inline constexpr CodePointRange kGbkUnencodable[] = {
    {0xE78D, 0xE796}, {0xE816, 0xE818}, {0xE81E, 0xE81E}, {0xE826, 0xE826}, {0xE82B, 0xE82C},
    {0xE831, 0xE832}, {0xE83B, 0xE83B}, {0xE843, 0xE843}, {0xE854, 0xE855}, {0xE864, 0xE864},
};

// Sets `out` to the GB18030 bytes of `text`. False (and `out` empty) when the text holds an
// unpaired UTF-16 surrogate or a character of kGbkUnencodable. Every other text encodes, a
// leading U+FEFF included (it is text here, not a byte-order mark).
[[nodiscard]] bool EncodeGbk(const QString& text, QByteArray& out);

// Sets `out` to the text of the GBK/GB18030 bytes. False (and `out` empty) when the bytes are
// not valid GB18030. Every character is kept, a leading U+FEFF included, so a value that
// EncodeGbk accepted comes back equal; readers of whole files drop a byte-order mark
// themselves (DecodeUserText).
[[nodiscard]] bool DecodeGbk(const QByteArray& bytes, QString& out);

// Convenience forms: an unencodable text gives empty bytes; invalid bytes decode with
// U+FFFD in place of each bad byte, except a lone 0x80, which older GBK writers used for
// the euro sign and which decodes as "€".
QByteArray ToGbk(const QString& text);
QString FromGbk(const QByteArray& bytes);

// Length of `text` in GBK bytes (a Chinese character counts 2), as entry boxes count it.
int GbkLength(const QString& text);

}  // namespace tolvane::platform
