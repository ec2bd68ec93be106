/*
 * Turns a MOD_PACK into the bytes of a zip archive and back. Writing goes from mod_text, which
 * gives a line for each change, through encode_bank_sound for replaced and inserted sounds, to
 * libzip; the sound paths must be set before, as name_pack_sounds does. Reading checks in stages,
 * each before the next spends memory: the archive's size, the members' paths and declared sizes,
 * the lines of mod.txt, then each named sound's form, length and SHA-256. LINE_READER takes the
 * lines apart, and the FLAC callbacks keep their state in ENCODED and DECODING.
 */
#include "mod_pack.h"

#include <FLAC/stream_decoder.h>
#include <FLAC/stream_encoder.h>
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <set>

#include "bank_format.h"
#include "sha256.h"
#include "text_encoding.h"

namespace {

// Two digits for each of the 32 bytes of a SHA-256.
constexpr size_t SHA256_DIGITS = 64;
constexpr unsigned FLAC_COMPRESSION = 8;  // the smallest: a pack is shared
// Sets only the size of the pieces that encode_bank_sound hands over: a sound of 10000 samples
// goes as 4096, 4096 and 1808.
constexpr size_t FLAC_BLOCK = 4096;       // samples handed over at a time
// read_mod_pack also uses it as the size up to which a member's packing ratio is not judged, so a
// new value moves that check too.
constexpr size_t MEMBER_BLOCK = 1 << 20;  // bytes unpacked at a time

// --- mod.txt, written ---

std::string anchor_text(const MOD_CHANGE &change) {
  // An original entry is pinned by position, name and digest, an inserted one by position and name
  // alone. LINE_READER::anchor reads these same words, so the two must change together.
  switch (change.anchor) {
    case ANCHOR_START:
      return "at the start";
    case ANCHOR_ORIGINAL:
      return "after " + std::to_string(change.anchor_entry.position) + " " +
             quoted_name(change.anchor_entry.name) + " sha256 " +
             change.anchor_entry.sha256;
    case ANCHOR_INSERTED:
      return "after inserted " + std::to_string(change.anchor_entry.position) +
             " " + quoted_name(change.anchor_entry.name);
  }
  return "";
}

// Gives, for example, 12 "step" sha256 and its 64 digits, which LINE_READER::entry reads back in
// this order.
std::string entry_text(const ENTRY_REF &entry) {
  return std::to_string(entry.position) + " " + quoted_name(entry.name) +
         " sha256 " + entry.sha256;
}

// Read back, the path ends at the first comma followed by a space, so sound_path must hold no such
// pair. The length and digest are those of the bank's sound, not of the FLAC file.
std::string sound_text(const MOD_CHANGE &change) {
  return change.sound_path + ", " + std::to_string(change.sound_length) +
         " bytes, sha256 " + change.sound_sha256;
}

// Each form opens with the word by which read_change tells the kinds apart, so a new wording is
// needed in both. Replaced and inserted sounds need their path, length and digest filled in
// beforehand.
std::string change_text(const MOD_CHANGE &change) {
  switch (change.kind) {
    case CHANGE_REPLACED:
      return "replaced " + entry_text(change.entry) + " with " +
             sound_text(change);
    case CHANGE_RENAMED:
      return "renamed " + entry_text(change.entry) + " to " +
             quoted_name(change.new_name);
    case CHANGE_DELETED:
      return "deleted " + entry_text(change.entry);
    case CHANGE_MOVED:
      return "moved " + entry_text(change.entry) + " " + anchor_text(change);
    case CHANGE_INSERTED:
      return "inserted " + std::to_string(change.inserted_position) + " " +
             quoted_name(change.new_name) + " " + anchor_text(change) +
             " from " + sound_text(change);
  }
  return "";
}

// --- mod.txt, read ---

// A cursor over one line of mod.txt. Each read moves past what it read and
// one space after it; a failed read leaves a problem.
struct LINE_READER {
  const std::string &line;
  // Stays at most line.size(). The compare and substr calls rely on that, as they throw for a
  // start past the end.
  size_t at = 0;
  std::string problem;

  // Keeps the first problem, the one nearest the fault, and gives false so that reads can be
  // chained with && and the result returned as it is.
  bool fail(const std::string &what) {
    if (problem.empty()) problem = what;
    return false;
  }
  void skip_space() {
    if (at < line.size() && line[at] == ' ') at++;
  }
  // The word must be followed by a space, a comma or the line's end, so "sha2567" is not taken for
  // "sha256".
  bool word(const char *expected) {
    const size_t length = std::strlen(expected);
    if (line.compare(at, length, expected) != 0 ||
        (at + length < line.size() && line[at + length] != ' ' &&
         line[at + length] != ','))
      return fail(std::string("\"") + expected + "\" was expected");
    at += length;
    skip_space();
    return true;
  }
  bool number(int64_t &value, int64_t limit) {
    size_t digits = 0;
    value = 0;
    while (at < line.size() && line[at] >= '0' && line[at] <= '9') {
      // Checked before multiplying, so value cannot overflow whatever the count of digits. With
      // the limit 32767, "327680" stops here once value is 32768, over 3276; "32768" gets through,
      // as 3276 is not over it, and is caught after the loop.
      if (value > limit / 10) return fail("a number is too large");
      value = value * 10 + (line[at++] - '0');
      digits++;
    }
    if (digits == 0) return fail("a number was expected");
    if (value > limit) return fail("a number is too large");
    skip_space();
    return true;
  }
  bool position(int &value) {
    int64_t read = 0;
    // Positions run from 0 to 32767, so the cast to int below loses nothing.
    if (!number(read, INT16_MAX)) return false;
    value = static_cast<int>(read);
    return true;
  }
  bool name(std::string &value) {
    if (!read_quoted_name(line, at, value))
      return fail("a name in quotes was expected");
    // The limit counts bytes after the escapes are resolved: "%25" is one byte, and a letter
    // outside ASCII is two or more.
    if (value.size() > BANK_NAME_SIZE)
      return fail("the name " + quoted_name(value) + " is longer than " +
                  std::to_string(BANK_NAME_SIZE) + " bytes");
    skip_space();
    return true;
  }
  bool digest(std::string &value) {
    if (!word("sha256")) return false;
    value = line.substr(at, SHA256_DIGITS);
    // A line that ends early gives a shorter substr, caught by the size. Capitals are refused
    // because digests are later compared as text, where A and a differ.
    if (value.size() != SHA256_DIGITS ||
        value.find_first_not_of("0123456789abcdef") != std::string::npos)
      return fail("a SHA-256 of 64 lower-case hexadecimal digits was expected");
    at += SHA256_DIGITS;
    skip_space();
    return true;
  }
  bool entry(ENTRY_REF &ref) {
    return position(ref.position) && name(ref.name) && digest(ref.sha256);
  }
  bool anchor(MOD_CHANGE &change) {
    // This form has no name or digest to read, so it is matched whole, spaces included.
    if (line.compare(at, 12, "at the start") == 0) {
      at += 12;
      skip_space();
      change.anchor = ANCHOR_START;
      return true;
    }
    if (!word("after")) return false;
    // Has to be tested before a position is read: after inserted 3 "x" and after 3 "x" sha256 ...
    // share only their first word.
    if (line.compare(at, 9, "inserted ") == 0) {
      at += 9;
      change.anchor = ANCHOR_INSERTED;
      return position(change.anchor_entry.position) &&
             name(change.anchor_entry.name);
    }
    change.anchor = ANCHOR_ORIGINAL;
    return entry(change.anchor_entry);
  }
  bool sound(MOD_CHANGE &change) {
    // Paths are not quoted, so the first comma and space end them.
    const size_t comma = line.find(", ", at);
    if (comma == std::string::npos) return fail("a sound's path was expected");
    change.sound_path = line.substr(at, comma - at);
    if (!is_safe_member_path(change.sound_path))
      return fail("the path " + change.sound_path +
                  " would leave the pack's folder");
    at = comma + 2;
    // The length read here later limits how much decode_bank_sound may put out, so it is bounded
    // before any sound is unpacked.
    return number(change.sound_length, BANK_SIZE_LIMIT) && word("bytes,") &&
           digest(change.sound_sha256);
  }
  // The last read of a line. As each read skips a single space, one trailing space passes and a
  // second is refused.
  bool end() {
    return at == line.size() || fail("the line goes on after its end");
  }
};

// The prefix only picks the form; word() reads it again to move the cursor. The chain stops at the
// first failed read and may leave the change half filled, which does no harm since read_mod_text
// then refuses the whole text.
bool read_change(LINE_READER &reader, MOD_CHANGE &change) {
  if (reader.line.compare(0, 9, "replaced ") == 0) {
    change.kind = CHANGE_REPLACED;
    return reader.word("replaced") && reader.entry(change.entry) &&
           reader.word("with") && reader.sound(change) && reader.end();
  }
  if (reader.line.compare(0, 8, "renamed ") == 0) {
    change.kind = CHANGE_RENAMED;
    return reader.word("renamed") && reader.entry(change.entry) &&
           reader.word("to") && reader.name(change.new_name) && reader.end();
  }
  if (reader.line.compare(0, 8, "deleted ") == 0) {
    change.kind = CHANGE_DELETED;
    return reader.word("deleted") && reader.entry(change.entry) && reader.end();
  }
  if (reader.line.compare(0, 6, "moved ") == 0) {
    change.kind = CHANGE_MOVED;
    return reader.word("moved") && reader.entry(change.entry) &&
           reader.anchor(change) && reader.end();
  }
  if (reader.line.compare(0, 9, "inserted ") == 0) {
    change.kind = CHANGE_INSERTED;
    return reader.word("inserted") &&
           reader.position(change.inserted_position) &&
           reader.name(change.new_name) && reader.anchor(change) &&
           reader.word("from") && reader.sound(change) && reader.end();
  }
  return reader.fail("it is no line of the format");
}

// Steps by whole UTF-8 sequences and refuses control characters, tabs among them, as well as bytes
// that form no sequence.
bool is_text_line(const std::string &text) {
  const auto *bytes = reinterpret_cast<const unsigned char *>(text.data());
  for (size_t i = 0; i < text.size();) {
    if (bytes[i] < 0x20 || bytes[i] == 0x7F) return false;
    const size_t length = utf8_sequence_length(bytes + i, text.size() - i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

// Takes a plain file name with no folder, at least one character before the extension: x.snd is
// the shortest. The extension may be in capitals, as in SOUND3.SND.
bool is_bank_file_name(const std::string &name) {
  if (!is_safe_member_path(name) || name.find('/') != std::string::npos ||
      name.size() < 5)
    return false;
  std::string extension = name.substr(name.size() - 4);
  for (char &c : extension)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension == ".snd";
}

// Reads mod.txt into pack; false with problem naming the line.
bool read_mod_text(const std::string &text, MOD_PACK &pack,
                   std::string &problem) {
  // Drops whatever the caller's pack held. After a failure it holds the part read so far and is
  // not to be used.
  pack = MOD_PACK();
  const auto *bytes = reinterpret_cast<const unsigned char *>(text.data());
  // Runs over the whole text, comment lines too, so that what is_text_line refuses later can only
  // be a control character.
  for (size_t i = 0; i < text.size();) {
    const size_t length = utf8_sequence_length(bytes + i, text.size() - i);
    if (length == 0) {
      problem = "mod.txt is not UTF-8 text";
      return false;
    }
    i += length;
  }
  size_t start = 0;
  int line_number = 0;
  // Where the bank now read is: after its bank line, its original line,
  // its edited line.
  enum {
    // The title, author and description are taken only here; the first bank line ends this place,
    // and nothing leads back to it.
    BEFORE_BANKS,
    AFTER_BANK,
    AFTER_ORIGINAL,
    IN_CHANGES
  } place = BEFORE_BANKS;
  std::set<std::string> bank_names;  // in lower case
  bool seen_title = false, seen_author = false;
  std::vector<size_t> change_lines;  // of the bank now read
  // A bank is known to be complete only at the next bank line or at the end of the text, so this
  // runs at both. With no bank yet there is nothing to check.
  const auto check_bank = [&]() {
    if (pack.banks.empty()) return true;
    const MOD_BANK &bank = pack.banks.back();
    if (place != IN_CHANGES) {
      problem = "the bank " + quoted_name(bank.file_name) +
                " lacks its original or edited line";
      return false;
    }
    size_t index = 0;
    // An empty answer means the changes are in order. Otherwise index names the change at fault,
    // and change_lines, filled in step with the bank's changes, turns it into a line number.
    const std::string wrong =
        check_changes(bank.changes, bank.original_count, index);
    if (wrong.empty()) return true;
    problem =
        "line " + std::to_string(change_lines[index]) + " of mod.txt: " + wrong;
    return false;
  };
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // A last line without a line end is read too: end becomes the size of the text, start goes one
    // past it and the loop stops.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    line_number++;
    // Files saved with CR LF line ends read the same as those with LF.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string where =
        "line " + std::to_string(line_number) + " of mod.txt";
    if (line_number == 1) {
      // A byte order mark, which some editors add, is no part of the line.
      if (line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
      if (line != MOD_TEXT_FIRST_LINE) {
        problem = where + " is not \"" MOD_TEXT_FIRST_LINE "\"";
        return false;
      }
      continue;
    }
    // Blank lines and comments are skipped in any place, but only after they are counted, so line
    // numbers in problems match what an editor shows.
    if (line.empty() || line[0] == '#') continue;
    if (!is_text_line(line)) {
      problem = where + " holds a control character";
      return false;
    }
    LINE_READER reader{line, 0, ""};
    bool ok = true;
    if (place == BEFORE_BANKS && line.compare(0, 7, "title: ") == 0) {
      // fail() gives false, so a second title sets both ok and the problem in one expression.
      ok = !seen_title || reader.fail("the title comes twice");
      seen_title = true;
      pack.title = line.substr(7);
    } else if (place == BEFORE_BANKS && line.compare(0, 8, "author: ") == 0) {
      ok = !seen_author || reader.fail("the author comes twice");
      seen_author = true;
      pack.author = line.substr(8);
    } else if (place == BEFORE_BANKS &&
               line.compare(0, 13, "description: ") == 0) {
      pack.description.push_back(line.substr(13));
    } else if (line.compare(0, 5, "bank ") == 0) {
      if (!check_bank()) return false;
      MOD_BANK bank;
      // read_quoted_name reports no problem of its own; the fallback below fills one in, so the
      // text after the line number is not empty.
      ok = reader.word("bank") && reader.at < line.size() &&
           read_quoted_name(line, reader.at, bank.file_name) && reader.end();
      if (ok && !is_bank_file_name(bank.file_name))
        ok = reader.fail("the bank " + quoted_name(bank.file_name) +
                         " is no .snd file of the pack's folder");
      // sound1.snd and SOUND1.SND may name one file: never two banks.
      std::string folded = bank.file_name;
      for (char &c : folded)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      // insert tells in its second value whether the name was new; it is reached only for a name
      // that passed the checks before.
      if (ok && !bank_names.insert(folded).second)
        ok = reader.fail("the bank " + quoted_name(bank.file_name) +
                         " comes twice");
      if (!ok && reader.problem.empty())
        reader.fail("a bank name was expected");
      // Added even when the line failed, since the test of ok at the end of the loop then gives up
      // the whole text.
      pack.banks.push_back(bank);
      change_lines.clear();
      place = AFTER_BANK;
    } else if (place == AFTER_BANK && line.compare(0, 9, "original ") == 0) {
      MOD_BANK &bank = pack.banks.back();
      int64_t count = 0;
      ok = reader.word("original") &&
           reader.number(bank.original_size, BANK_SIZE_LIMIT) &&
           reader.word("bytes,") && reader.number(count, INT16_MAX) &&
           reader.word("entries,") && reader.digest(bank.original_sha256) &&
           reader.end();
      bank.original_count = static_cast<int>(count);
      place = AFTER_ORIGINAL;
    } else if (place == AFTER_ORIGINAL && line.compare(0, 7, "edited ") == 0) {
      MOD_BANK &bank = pack.banks.back();
      ok = reader.word("edited") &&
           reader.number(bank.edited_size, BANK_SIZE_LIMIT) &&
           reader.word("bytes,") && reader.digest(bank.edited_sha256) &&
           reader.end();
      // From here each line up to the next bank line has to be a change. Both head lines are
      // needed, in this order, to get here.
      place = IN_CHANGES;
    } else if (place == IN_CHANGES) {
      MOD_CHANGE change;
      ok = read_change(reader, change);
      pack.banks.back().changes.push_back(change);
      // Pushed together with the change, one for one, as check_bank looks up lines by the index of
      // a change.
      change_lines.push_back(static_cast<size_t>(line_number));
    } else {
      ok = reader.fail("it is no line of the format, or out of its place");
    }
    if (!ok) {
      problem = where + ": " + reader.problem;
      return false;
    }
  }
  if (line_number == 0) {
    problem = "mod.txt is empty";
    return false;
  }
  return check_bank();
}

// --- FLAC ---

struct ENCODED {
  std::string bytes;
  // Where the next write goes, which is not the end of bytes once the encoder has sought back.
  size_t position = 0;
};

FLAC__StreamEncoderWriteStatus write_encoded(const FLAC__StreamEncoder *,
                                             const FLAC__byte buffer[],
                                             size_t count, uint32_t, uint32_t,
                                             void *context) {
  ENCODED &out = *static_cast<ENCODED *>(context);
  // The encoder comes back to the start to complete its header.
  if (out.position + count > out.bytes.size())
    out.bytes.resize(out.position + count);
  // Overwrites in place and does not shorten: 4 bytes written at 8 into a string of 100 leave it
  // at 100.
  std::memcpy(&out.bytes[out.position], buffer, count);
  out.position += count;
  return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

FLAC__StreamEncoderSeekStatus seek_encoded(const FLAC__StreamEncoder *,
                                           FLAC__uint64 offset, void *context) {
  ENCODED &out = *static_cast<ENCODED *>(context);
  // The end itself is a valid place to write on from; past it there would be a gap with no bytes.
  if (offset > out.bytes.size()) return FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
  out.position = static_cast<size_t>(offset);
  return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
}

FLAC__StreamEncoderTellStatus tell_encoded(const FLAC__StreamEncoder *,
                                           FLAC__uint64 *offset,
                                           void *context) {
  *offset = static_cast<ENCODED *>(context)->position;
  return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

struct DECODING {
  const std::string &flac;
  size_t position = 0;
  // The caller's own string, filled as frames arrive, so it holds a part of the sound when
  // decoding stops early.
  std::string &sound;
  int64_t limit;
  // These flags outlive the callbacks: libFLAC reports only that it stopped, and decode_bank_sound
  // reads the reason from them.
  bool streaminfo = false;
  bool wrong_form = false;
  bool too_long = false;
  bool damaged = false;
};

// The one form a bank's sound has here, asked both of the stream's header and of each frame, as
// the two can disagree.
bool is_bank_form(unsigned channels, unsigned bits, unsigned rate) {
  return channels == 1 && bits == 8 && rate == BANK_SAMPLE_RATE;
}

FLAC__StreamDecoderReadStatus read_flac(const FLAC__StreamDecoder *,
                                        FLAC__byte buffer[], size_t *count,
                                        void *context) {
  DECODING &in = *static_cast<DECODING *>(context);
  // At the end of the input this is 0, which the return below turns into the end of the stream.
  const size_t taken = std::min(*count, in.flac.size() - in.position);
  std::memcpy(buffer, in.flac.data() + in.position, taken);
  in.position += taken;
  *count = taken;
  return taken == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM
                    : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderWriteStatus write_decoded(const FLAC__StreamDecoder *,
                                             const FLAC__Frame *frame,
                                             const FLAC__int32 *const buffer[],
                                             void *context) {
  DECODING &in = *static_cast<DECODING *>(context);
  // The frame is checked before its samples are touched, as only buffer[0] is read below. A frame
  // that comes before any STREAMINFO counts as the wrong form.
  if (!in.streaminfo ||
      !is_bank_form(frame->header.channels, frame->header.bits_per_sample,
                    frame->header.sample_rate)) {
    in.wrong_form = true;
    return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
  }
  const uint32_t count = frame->header.blocksize;
  // Checked before the frame is added, so sound stays within the limit. With a limit of 5000 and
  // frames of 4096 samples, the first is kept and the second, which would make 8192, stops the
  // decoder.
  if (static_cast<int64_t>(in.sound.size()) + count > in.limit) {
    in.too_long = true;
    return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
  }
  for (uint32_t i = 0; i < count; i++)
    in.sound += static_cast<char>(static_cast<signed char>(buffer[0][i]));
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void read_flac_metadata(const FLAC__StreamDecoder *,
                        const FLAC__StreamMetadata *metadata, void *context) {
  DECODING &in = *static_cast<DECODING *>(context);
  // Other blocks, such as tags or pictures, have no bearing on the sound and are passed over.
  if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO) return;
  in.streaminfo = true;
  const FLAC__StreamMetadata_StreamInfo &info = metadata->data.stream_info;
  if (!is_bank_form(info.channels, info.bits_per_sample, info.sample_rate))
    in.wrong_form = true;
}

void note_flac_error(const FLAC__StreamDecoder *,
                     FLAC__StreamDecoderErrorStatus, void *context) {
  // libFLAC looks for the next good frame after an error and may still end well, so the error has
  // to be remembered here.
  static_cast<DECODING *>(context)->damaged = true;
}

// --- The archive ---

struct ZIP_CLOSER {
  // Closes without writing anything, which suits an archive opened only for reading.
  void operator()(zip_t *archive) const { zip_discard(archive); }
};
struct ZIP_FILE_CLOSER {
  void operator()(zip_file_t *file) const { zip_fclose(file); }
};

// A member's bytes, no more than it declared: an archive that holds more
// than it says is refused. Read in blocks, so that what a member declares
// is only taken as room once its bytes arrive.
bool read_member(zip_t *archive, zip_uint64_t index, int64_t declared,
                 std::string &bytes, std::string &problem,
                 const std::string &name) {
  std::unique_ptr<zip_file_t, ZIP_FILE_CLOSER> file(
      zip_fopen_index(archive, index, 0));
  if (!file) {
    problem = name + " cannot be unpacked (" +
              zip_error_strerror(zip_get_error(archive)) + ")";
    return false;
  }
  bytes.clear();
  std::string block(MEMBER_BLOCK, '\0');
  zip_int64_t got;
  while ((got = zip_fread(file.get(), block.data(), block.size())) > 0) {
    // Compared before appending, so bytes cannot grow past the declared size. Leaving the loop
    // here keeps got above 0, which the test below takes as damage.
    if (got > declared - static_cast<int64_t>(bytes.size())) break;
    bytes.append(block, 0, static_cast<size_t>(got));
  }
  // got is 0 only at a proper end, negative on a read error. The size is tested as well, for a
  // member that ends short of what it declared.
  if (got != 0 || static_cast<int64_t>(bytes.size()) != declared) {
    problem = name + " is damaged: it does not unpack to its " +
              std::to_string(declared) + " bytes";
    return false;
  }
  return true;
}

}  // namespace

// Escapes as % and two hexadecimal digits what would break a quoted name in a line of mod.txt:
// quotes, control characters, bytes that are not UTF-8, and % itself so that it reads back. The
// name 50% "A" becomes "50%25 %22A%22"; read_quoted_name undoes it.
std::string quoted_name(const std::string &name) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text = "\"";
  const auto *bytes = reinterpret_cast<const unsigned char *>(name.data());
  for (size_t i = 0; i < name.size();) {
    const size_t length = utf8_sequence_length(bytes + i, name.size() - i);
    const unsigned char byte = bytes[i];
    if (length == 0 || byte < 0x20 || byte == 0x7F || byte == '%' ||
        byte == '"') {
      text += '%';
      text += digits[byte >> 4];
      text += digits[byte & 0xF];
      // Only the one bad byte is escaped; the byte after it is judged afresh and may begin a good
      // sequence.
      i++;
    } else {
      text.append(name, i, length);
      i += length;
    }
  }
  return text + "\"";
}

// Moves at past the closing quote only on success. After a failure at is unchanged, but name may
// hold the part read so far.
bool read_quoted_name(const std::string &text, size_t &at, std::string &name) {
  if (at >= text.size() || text[at] != '"') return false;
  name.clear();
  const auto hex = [](char c) {
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                  : -1;
  };
  for (size_t i = at + 1; i < text.size(); i++) {
    if (text[i] == '"') {
      at = i + 1;
      return true;
    }
    if (text[i] != '%') {
      name += text[i];
      continue;
    }
    // Both digits have to lie inside the text before they are looked at. Small letters are taken
    // too, though quoted_name writes capitals.
    if (i + 2 >= text.size() || hex(text[i + 1]) < 0 || hex(text[i + 2]) < 0)
      return false;
    const char byte =
        static_cast<char>(hex(text[i + 1]) << 4 | hex(text[i + 2]));
    if (byte == '\0') return false;  // no name holds a NUL
    name += byte;
    i += 2;
  }
  return false;
}

// Accepts relative paths with / between their parts. Backslashes and colons are refused on every
// platform, since Windows reads them as separators and drive letters.
bool is_safe_member_path(const std::string &path) {
  if (path.empty() || path[0] == '/') return false;
  for (unsigned char c : path)
    if (c < 0x20 || c == 0x7F || c == '\\' || c == ':') return false;
  size_t start = 0;
  // Runs once more when start equals the size, to see the empty part after a final /: "a/" passes
  // by it, while "a//b" fails on its empty middle part.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    // A folder's own entry ends in '/', its last part empty.
    if ((part.empty() && end != path.size()) || part == "." || part == "..")
      return false;
    start = end + 1;
  }
  return true;
}

// Writes the form read_mod_text reads, in the order it demands: head lines, then for each bank its
// original, its edited line and its changes. Title, author and description lines are written
// unescaped, so none may hold a line end or another control character.
std::string mod_text(const MOD_PACK &pack) {
  std::string text = MOD_TEXT_FIRST_LINE "\n";
  if (!pack.title.empty()) text += "title: " + pack.title + "\n";
  if (!pack.author.empty()) text += "author: " + pack.author + "\n";
  for (const std::string &line : pack.description)
    text += "description: " + line + "\n";
  for (const MOD_BANK &bank : pack.banks) {
    text += "\nbank " + quoted_name(bank.file_name) + "\n";
    text += "original " + std::to_string(bank.original_size) + " bytes, " +
            std::to_string(bank.original_count) + " entries, sha256 " +
            bank.original_sha256 + "\n";
    text += "edited " + std::to_string(bank.edited_size) + " bytes, sha256 " +
            bank.edited_sha256 + "\n";
    for (const MOD_CHANGE &change : bank.changes)
      text += change_text(change) + "\n";
  }
  return text;
}

// Has to run before mod_text or write_mod_pack, which use the paths as they find them. Banks count
// from 1 and so do the sounds within each: if the second bank has a deletion, a replacement and an
// insertion, the last two get sounds/2-1.flac and sounds/2-2.flac. The numbers keep the paths
// distinct across the pack.
void name_pack_sounds(MOD_PACK &pack) {
  for (size_t b = 0; b < pack.banks.size(); b++) {
    int number = 0;
    for (MOD_CHANGE &change : pack.banks[b].changes)
      if (change.kind == CHANGE_REPLACED || change.kind == CHANGE_INSERTED)
        change.sound_path = "sounds/" + std::to_string(b + 1) + "-" +
                            std::to_string(++number) + ".flac";
  }
}

// Leaves flac as it was on failure. Each byte of the sound is one signed sample, so 0xFF goes in
// as -1; decode_bank_sound makes the same byte of it again.
bool encode_bank_sound(const std::string &sound, std::string &flac) {
  std::unique_ptr<FLAC__StreamEncoder, void (*)(FLAC__StreamEncoder *)> encoder(
      FLAC__stream_encoder_new(), FLAC__stream_encoder_delete);
  if (!encoder) return false;
  FLAC__stream_encoder_set_channels(encoder.get(), 1);
  FLAC__stream_encoder_set_bits_per_sample(encoder.get(), 8);
  FLAC__stream_encoder_set_sample_rate(encoder.get(), BANK_SAMPLE_RATE);
  FLAC__stream_encoder_set_compression_level(encoder.get(), FLAC_COMPRESSION);
  FLAC__stream_encoder_set_total_samples_estimate(encoder.get(), sound.size());
  ENCODED out;
  // The seek and tell callbacks let the encoder return to the header, where it fills in the sample
  // count and MD5 known only at the end.
  if (FLAC__stream_encoder_init_stream(
          encoder.get(), write_encoded, seek_encoded, tell_encoded, nullptr,
          &out) != FLAC__STREAM_ENCODER_INIT_STATUS_OK)
    return false;
  std::vector<FLAC__int32> block;
  bool ok = true;
  for (size_t at = 0; ok && at < sound.size(); at += FLAC_BLOCK) {
    const size_t count = std::min(FLAC_BLOCK, sound.size() - at);
    block.resize(count);
    for (size_t i = 0; i < count; i++)
      block[i] = static_cast<signed char>(sound[at + i]);
    ok = FLAC__stream_encoder_process_interleaved(encoder.get(), block.data(),
                                                  count) != 0;
  }
  // Called even after a failed block, hence before ok in the expression: it writes the last frames
  // and the header through out. Left undone, deleting the encoder would do it after out is gone,
  // as out is destroyed first.
  ok = FLAC__stream_encoder_finish(encoder.get()) != 0 && ok;
  if (ok) flac = std::move(out.bytes);
  return ok;
}

// The limit is in samples, which are bytes here. The caller still has to compare length and
// digest, since a shorter sound decodes without complaint.
SOUND_DECODE_RESULT decode_bank_sound(const std::string &flac, int64_t limit,
                                      std::string &sound) {
  sound.clear();
  std::unique_ptr<FLAC__StreamDecoder, void (*)(FLAC__StreamDecoder *)> decoder(
      FLAC__stream_decoder_new(), FLAC__stream_decoder_delete);
  if (!decoder) return SOUND_NOT_FLAC;
  // Makes finish give false when the samples do not match the MD5 that the stream carries.
  FLAC__stream_decoder_set_md5_checking(decoder.get(), true);
  DECODING in{flac, 0, sound, limit};
  if (FLAC__stream_decoder_init_stream(
          decoder.get(), read_flac, nullptr, nullptr, nullptr, nullptr,
          write_decoded, read_flac_metadata, note_flac_error,
          &in) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
    return SOUND_NOT_FLAC;
  const bool processed =
      FLAC__stream_decoder_process_until_end_of_stream(decoder.get()) != 0;
  const bool finished = FLAC__stream_decoder_finish(decoder.get()) != 0;
  // The form and the length are asked first: a callback that aborts also makes the decoding fail,
  // and the test below would then call the file no FLAC at all.
  if (in.wrong_form) return SOUND_NOT_BANK_FORM;
  if (in.too_long) return SOUND_TOO_LONG;
  if (!processed || !finished || in.damaged || !in.streaminfo)
    return SOUND_NOT_FLAC;
  return SOUND_DECODED;
}

bool write_mod_pack(const MOD_PACK &pack, std::string &bytes,
                    std::string &error) {
  // Every member's bytes, which libzip reads only when the archive closes.
  std::vector<std::pair<std::string, std::string>> members;
  members.emplace_back(MOD_TEXT_NAME, mod_text(pack));
  for (const MOD_BANK &bank : pack.banks)
    for (const MOD_CHANGE &change : bank.changes) {
      if (change.kind != CHANGE_REPLACED && change.kind != CHANGE_INSERTED)
        continue;
      std::string flac;
      if (!encode_bank_sound(change.sound, flac)) {
        error = "the FLAC encoder failed";
        return false;
      }
      members.emplace_back(change.sound_path, std::move(flac));
    }

  zip_error_t zip_error;
  zip_error_init(&zip_error);
  zip_source_t *source = zip_source_buffer_create(nullptr, 0, 0, &zip_error);
  if (!source) {
    error = zip_error_strerror(&zip_error);
    zip_error_fini(&zip_error);
    return false;
  }
  zip_source_keep(source);  // its bytes are read after the archive closes
  zip_t *archive = zip_open_from_source(source, ZIP_TRUNCATE, &zip_error);
  bool ok = archive != nullptr;
  if (!ok) error = zip_error_strerror(&zip_error);
  // The sources do not copy the data and are told by the final 0 not to free it, so members has to
  // live until zip_close has run.
  for (size_t i = 0; ok && i < members.size(); i++) {
    const std::string &data = members[i].second;
    zip_source_t *member =
        zip_source_buffer(archive, data.data(), data.size(), 0);
    const zip_int64_t index =
        member ? zip_file_add(archive, members[i].first.c_str(), member,
                              ZIP_FL_ENC_UTF_8)
               : -1;
    // The archive takes over the member's source only when zip_file_add succeeds; until then it is
    // freed here.
    if (index < 0) {
      if (member) zip_source_free(member);
      ok = false;
    } else {
      // FLAC is compressed already; mod.txt is text.
      ok = zip_set_file_compression(archive, static_cast<zip_uint64_t>(index),
                                    i == 0 ? ZIP_CM_DEFLATE : ZIP_CM_STORE,
                                    0) == 0;
    }
    if (!ok) error = zip_strerror(archive);
  }
  if (archive && ok) {
    // The archive is written out here. A failed zip_close leaves it open, so it still has to be
    // discarded.
    if (zip_close(archive) != 0) {
      error = zip_strerror(archive);
      zip_discard(archive);
      ok = false;
    }
  } else if (archive) {
    zip_discard(archive);
  }
  zip_stat_t stat;
  // zip_source_open comes last in the condition, so the source is open only in the branch that
  // reads and closes it.
  if (ok && (zip_source_stat(source, &stat) != 0 ||
             !(stat.valid & ZIP_STAT_SIZE) || zip_source_open(source) != 0)) {
    error = zip_error_strerror(zip_source_error(source));
    ok = false;
  } else if (ok) {
    bytes.assign(static_cast<size_t>(stat.size), '\0');
    ok = zip_source_read(source, bytes.data(), stat.size) ==
         static_cast<zip_int64_t>(stat.size);
    if (!ok) error = zip_error_strerror(zip_source_error(source));
    zip_source_close(source);
  }
  zip_source_free(source);
  zip_error_fini(&zip_error);
  return ok;
}

// text gets mod.txt as it stands in the archive. After a failure pack and text may be partly
// filled, and problem tells why in words that follow the pack's name.
bool read_mod_pack(const std::string &bytes, MOD_PACK &pack, std::string &text,
                   std::string &problem) {
  if (static_cast<int64_t>(bytes.size()) > MOD_PACK_FILE_LIMIT) {
    problem = "it is larger than a pack may be";
    return false;
  }
  zip_error_t zip_error;
  zip_error_init(&zip_error);
  zip_source_t *source =
      zip_source_buffer_create(bytes.data(), bytes.size(), 0, &zip_error);
  std::unique_ptr<zip_t, ZIP_CLOSER> archive;
  if (source) {
    // Once opened, the archive owns the source and frees it; when opening fails the source is
    // still this function's to free. It reads straight from bytes, without a copy.
    archive.reset(
        zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &zip_error));
    if (!archive) zip_source_free(source);
  }
  if (!archive) {
    problem = std::string("it is no zip archive, or a damaged one (") +
              zip_error_strerror(&zip_error) + ")";
    zip_error_fini(&zip_error);
    return false;
  }
  zip_error_fini(&zip_error);

  // Every member's path and declared size, checked before any is unpacked.
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  if (count < 0 || count > MOD_MEMBER_LIMIT) {
    problem = "it holds more files than a pack may";
    return false;
  }
  // From a member's path to its index and declared size, so that sounds can be found by the path
  // mod.txt gives.
  std::map<std::string, std::pair<zip_uint64_t, int64_t>> members;
  int64_t total = 0;
  for (zip_int64_t i = 0; i < count; i++) {
    zip_stat_t stat;
    if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(i), 0, &stat) !=
            0 ||
        !(stat.valid & ZIP_STAT_NAME) || !(stat.valid & ZIP_STAT_SIZE)) {
      problem = "its list of files is damaged";
      return false;
    }
    const std::string name = stat.name;
    if (!is_safe_member_path(name)) {
      problem = "it holds " + name + ", a path that would leave its folder";
      return false;
    }
    // FLAC is stored as it is and text deflates a few times over: a member
    // that claims far more than its packed bytes is a zip bomb.
    if (!(stat.valid & ZIP_STAT_COMP_SIZE) ||
        (stat.size > MEMBER_BLOCK &&
         (stat.size - MEMBER_BLOCK) / MOD_PACKING_RATIO_LIMIT >
             stat.comp_size)) {
      problem = name + " would unpack to far more than it holds";
      return false;
    }
    // total is at most the limit, so the difference is not negative and the cast holds.
    // Subtracting, where adding could overflow, also proves that stat.size fits the signed total.
    if (stat.size > static_cast<zip_uint64_t>(MOD_UNPACKED_LIMIT - total)) {
      problem = "its files would unpack to more than " +
                std::to_string(MOD_UNPACKED_LIMIT) + " bytes";
      return false;
    }
    total += static_cast<int64_t>(stat.size);
    if (!members
             .emplace(name, std::make_pair(static_cast<zip_uint64_t>(i),
                                           static_cast<int64_t>(stat.size)))
             .second) {
      problem = "it holds " + name + " twice";
      return false;
    }
  }
  const auto text_member = members.find(MOD_TEXT_NAME);
  if (text_member == members.end()) {
    problem = "it holds no " MOD_TEXT_NAME;
    return false;
  }
  // read_member takes no more than the declared size, so testing that size here bounds the text
  // before it is unpacked.
  if (text_member->second.second > MOD_TEXT_LIMIT) {
    problem = MOD_TEXT_NAME " is larger than " +
              std::to_string(MOD_TEXT_LIMIT) + " bytes";
    return false;
  }
  if (!read_member(archive.get(), text_member->second.first,
                   text_member->second.second, text, problem, MOD_TEXT_NAME) ||
      !read_mod_text(text, pack, problem))
    return false;

  // Counted apart from total, which holds packed FLAC sizes. Several changes may name the same
  // member, and each gets its own copy of the sound, so the sum is taken for each change.
  int64_t sounds_total = 0;
  for (MOD_BANK &bank : pack.banks)
    for (MOD_CHANGE &change : bank.changes) {
      if (change.kind != CHANGE_REPLACED && change.kind != CHANGE_INSERTED)
        continue;
      const auto member = members.find(change.sound_path);
      if (member == members.end()) {
        problem = "it holds no " + change.sound_path +
                  ", which " MOD_TEXT_NAME " names";
        return false;
      }
      // Compared by subtraction, as sounds_total stays within the limit and the difference cannot
      // be negative.
      if (change.sound_length > MOD_UNPACKED_LIMIT - sounds_total) {
        problem = "its sounds come to more than " +
                  std::to_string(MOD_UNPACKED_LIMIT) + " bytes";
        return false;
      }
      sounds_total += change.sound_length;
      std::string flac;
      if (!read_member(archive.get(), member->second.first,
                       member->second.second, flac, problem, change.sound_path))
        return false;
      // The declared length serves as the limit, so a FLAC file cannot decode to more memory than
      // sounds_total has counted for it.
      switch (decode_bank_sound(flac, change.sound_length, change.sound)) {
        case SOUND_DECODED:
          break;
        case SOUND_NOT_FLAC:
          problem = change.sound_path + " is no FLAC file, or a damaged one";
          return false;
        case SOUND_NOT_BANK_FORM:
          problem = change.sound_path + " is not 8-bit mono at " +
                    std::to_string(BANK_SAMPLE_RATE) + " Hz";
          return false;
        case SOUND_TOO_LONG:
          break;  // told below, as any other length
      }
      // Ties the sound to mod.txt: a FLAC file that is whole and of the right form may still hold
      // another sound. The length is compared first, which spares the digest when it differs.
      if (static_cast<int64_t>(change.sound.size()) != change.sound_length ||
          sha256_of(change.sound.data(), change.sound.size()) !=
              change.sound_sha256) {
        problem = change.sound_path + " does not hold the sound that " +
                  MOD_TEXT_NAME " gives its length and SHA-256";
        return false;
      }
    }
  return true;
}
