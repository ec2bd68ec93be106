/*
 * Turns name bytes into UTF-16 and UTF-16 into UTF-8 without ever failing: input that is not well
 * formed is mapped to some character instead. On the way to UTF-16, a validator measures the
 * sequence at the current byte, and its length decides between decoding it whole and converting
 * that one byte by the code page. The way back joins surrogate pairs before encoding. The
 * functions share no state.
 */
#include "text_encoding.h"

namespace {

constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

bool is_high_surrogate(char32_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
bool is_low_surrogate(char32_t unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

void append_utf16(std::u16string &text, char32_t code_point) {
  if (code_point < 0x10000) {
    text += static_cast<char16_t>(code_point);
    return;
  }
  // U+1F600 leaves 0xF600 here: its top ten bits, 0x3D, give 0xD83D and its low ten, 0x200, give
  // 0xDC00 + 0x200 = 0xDE00.
  code_point -= 0x10000;
  text += static_cast<char16_t>(0xD800 + (code_point >> 10));
  text += static_cast<char16_t>(0xDC00 + (code_point & 0x3FF));
}

// The code point of a well-formed sequence of that length.
char32_t utf8_code_point(const unsigned char *bytes, size_t length) {
  // Indexed by sequence length, so the unused entry 0 keeps the others in place. Nothing is
  // checked here: the length must come from utf8_sequence_length and not be 0.
  static const unsigned char LEAD_BITS[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  char32_t code_point = bytes[0] & LEAD_BITS[length];
  for (size_t i = 1; i < length; i++)
    code_point = code_point << 6 | (bytes[i] & 0x3F);
  return code_point;
}

void append_utf8(std::string &text, char32_t code_point) {
  if (code_point < 0x80) {
    text += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    text += static_cast<char>(0xC0 | code_point >> 6);
    text += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    text += static_cast<char>(0xE0 | code_point >> 12);
    text += static_cast<char>(0x80 | (code_point >> 6 & 0x3F));
    text += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    text += static_cast<char>(0xF0 | code_point >> 18);
    text += static_cast<char>(0x80 | (code_point >> 12 & 0x3F));
    text += static_cast<char>(0x80 | (code_point >> 6 & 0x3F));
    text += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

}  // namespace

// Reads bytes[0] before looking at left, so left must be at least 1.
size_t utf8_sequence_length(const unsigned char *bytes, size_t left) {
  const unsigned char lead = bytes[0];
  if (lead < 0x80) return 1;
  size_t length;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's range
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // no overlong forms
    if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
  } else {
    // Continuation bytes, 0xC0 and 0xC1 (which could only start overlong forms) and leads above
    // 0xF4 end here.
    return 0;
  }
  // The test of left comes first, so that a sequence cut off by the end is refused before bytes
  // past it are read.
  if (left < length || bytes[1] < low || bytes[1] > high) return 0;
  for (size_t i = 2; i < length; i++)
    if (bytes[i] < 0x80 || bytes[i] > 0xBF) return 0;
  return length;
}

char32_t windows_1252_character(unsigned char byte) {
  // 0x80 to 0x9F; the rest of the code page is Latin-1.
  static const char16_t HIGH_CONTROLS[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  if (byte >= 0x80 && byte <= 0x9F) return HIGH_CONTROLS[byte - 0x80];
  return byte;
}

std::u16string windows_file_name(const std::string &name) {
  std::u16string wide;
  const auto *bytes = reinterpret_cast<const unsigned char *>(name.data());
  for (size_t i = 0; i < name.size();) {
    const size_t length = utf8_sequence_length(bytes + i, name.size() - i);
    if (length == 0) {
      // Only one byte is consumed, so the next may still start a valid sequence. A cut-off E2 82
      // becomes U+00E2 and U+201A.
      append_utf16(wide, windows_1252_character(bytes[i]));
      i++;
    } else {
      append_utf16(wide, utf8_code_point(bytes + i, length));
      i += length;
    }
  }
  return wide;
}

std::string utf8_from_utf16(const std::u16string &text) {
  std::string utf8;
  for (size_t i = 0; i < text.size(); i++) {
    char32_t unit = text[i];
    if (is_high_surrogate(unit) && i + 1 < text.size() &&
        is_low_surrogate(text[i + 1])) {
      // 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      unit = 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      i++;
    } else if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
      unit = REPLACEMENT_CHARACTER;
    }
    append_utf8(utf8, unit);
  }
  return utf8;
}
