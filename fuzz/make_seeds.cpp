// Writes the fuzzers' starting corpus: a few well-formed and damaged banks
// for export, WAV files of each form the library reads (and one it refuses)
// for import, and name lists in each encoding and line end for the list
// reader; encoded_seeds.sh adds the compressed forms. Generated at build
// time, so no binaries are kept.
//
//   make_seeds DIRECTORY   -> DIRECTORY/export/*.snd, DIRECTORY/import/*.wav,
//                             DIRECTORY/list/*.txt
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bank_format.h"

namespace {

using Bytes = std::string;

// The explicit length keeps zero bytes, at which a plain C string would end: 1 gives 01 00.
Bytes le16(uint16_t value) {
  unsigned char bytes[2];
  write_le16(bytes, value);
  return Bytes(reinterpret_cast<char *>(bytes), sizeof bytes);
}

Bytes le32(uint32_t value) {
  unsigned char bytes[4];
  write_le32(bytes, value);
  return Bytes(reinterpret_cast<char *>(bytes), sizeof bytes);
}

// One directory record and the bytes added to the data area for it. Nothing makes the two agree,
// so a seed can describe data that its bank lacks.
struct SEED_ENTRY {
  Bytes name;
  int32_t offset;  // -1: right after the previous entry's data
  int32_t length;
  Bytes data;
};

// A bank whose count and directory are as given; entries with offset -1 get
// their data laid out back to back after the directory.
Bytes bank(int16_t count, const std::vector<SEED_ENTRY> &entries) {
  Bytes directory = le16(static_cast<uint16_t>(count));
  Bytes data;
  // Counts the records really written, not count, so a false count leaves the layout of the data
  // unchanged.
  const int64_t data_start = bank_data_start(static_cast<int>(entries.size()));
  for (const SEED_ENTRY &seed : entries) {
    BANK_ENTRY entry;
    set_bank_entry_name(entry, seed.name);
    // data holds only the earlier entries' bytes here, so its size is the next free place. In
    // three.snd the entries start 0, 40 and 40 bytes into the data, as the empty one takes no
    // room.
    entry.offset = seed.offset >= 0
                       ? seed.offset
                       : static_cast<int32_t>(data_start + data.size());
    entry.length = seed.length;
    unsigned char record[BANK_ENTRY_SIZE];
    write_bank_entry(entry, record);
    directory += Bytes(reinterpret_cast<char *>(record), sizeof record);
    data += seed.data;
  }
  return directory + data;
}

Bytes wav(int format, int bits, int channels, const Bytes &data,
          const Bytes &chunks_before_data = "") {
  // Bytes per frame: 16-bit stereo gives 2 * 16 / 8 = 4, and so 88200 bytes per second below.
  const uint32_t block_align = static_cast<uint32_t>(channels * bits / 8);
  const auto size = static_cast<uint32_t>(data.size());
  // The RIFF size leaves out its own 8-byte header: 4 for WAVE, 24 for the fmt chunk and 8 for the
  // data header make 36. With 33 data bytes and no extra chunk it is 69.
  return "RIFF" +
         le32(static_cast<uint32_t>(36 + chunks_before_data.size()) + size) +
         "WAVE" + "fmt " + le32(16) + le16(static_cast<uint16_t>(format)) +
         le16(static_cast<uint16_t>(channels)) + le32(22050) +
         le32(22050 * block_align) + le16(static_cast<uint16_t>(block_align)) +
         le16(static_cast<uint16_t>(bits)) + chunks_before_data + "data" +
         le32(size) + data;
}

// Steps of 7 wrap at 256, so byte 37 is 259 - 256 = 3.
Bytes ramp(size_t size) {
  Bytes bytes;
  for (size_t i = 0; i < size; i++) bytes += static_cast<char>(i * 7);
  return bytes;
}

// A failed open also leaves the stream failed, so the one check covers both open and write.
bool write(const std::filesystem::path &path, const Bytes &contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  if (!out) std::fprintf(stderr, "Could not write %s\n", path.c_str());
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
    return 2;
  }
  namespace fs = std::filesystem;
  const fs::path export_dir = fs::path(argv[1]) / "export";
  const fs::path import_dir = fs::path(argv[1]) / "import";
  const fs::path list_dir = fs::path(argv[1]) / "list";
  fs::create_directories(export_dir);
  fs::create_directories(import_dir);
  fs::create_directories(list_dir);

  // Without the length, the leading zero byte would make this an empty string.
  const Bytes boom("\x00\x7f\x80", 3);
  bool ok = true;
  // write stands left of && so that a failure does not keep the later seeds from being written.
  ok = write(export_dir / "boom.snd", bank(1, {{"boom", -1, 3, boom}})) && ok;
  ok = write(export_dir / "empty.snd", bank(0, {})) && ok;
  ok = write(export_dir / "three.snd", bank(3, {{"eight_ch", -1, 40, ramp(40)},
                                                {"", -1, 0, ""},
                                                {"short", -1, 9, ramp(9)}})) &&
       ok;
  // The count promises five records but the file holds one, so the directory runs past the end of
  // the file.
  ok = write(export_dir / "cut_directory.snd",
             bank(5, {{"first", -1, 3, boom}})) &&
       ok;
  // The first entry claims bytes 30 to 130 of a shorter file; for the last, offset plus length
  // exceeds a signed 32-bit integer.
  ok = write(export_dir / "outside.snd",
             bank(3, {{"past", 30, 100, ramp(20)},
                      {"negative", -5, -1, ""},
                      {"huge", 2, 0x7fffffff, ""}})) &&
       ok;
  // These names hold path separators and a line end, and the last two are equal, which leads
  // export to its renaming and repeated-name branches.
  ok = write(export_dir / "names.snd", bank(3, {{"../up", -1, 2, "ab"},
                                                {"a\nb/c", -1, 2, "cd"},
                                                {"a\nb/c", -1, 2, "ef"}})) &&
       ok;

  // The chunk's length is odd, so a pad byte follows that the 5 does not count.
  const Bytes list_chunk = "LIST" + le32(5) + "INFOx" + Bytes(1, '\0');
  ok = write(import_dir / "mono8.wav", wav(1, 8, 1, ramp(33))) && ok;
  ok = write(import_dir / "stereo8.wav", wav(1, 8, 2, ramp(32))) && ok;
  ok = write(import_dir / "mono16.wav", wav(1, 16, 1, ramp(32))) && ok;
  ok = write(import_dir / "stereo16.wav", wav(1, 16, 2, ramp(64))) && ok;
  ok = write(import_dir / "list_chunk.wav",
             wav(1, 8, 1, ramp(10), list_chunk)) &&
       ok;
  // Format 3 is IEEE floating point, where the other seeds use 1, integer PCM.
  ok = write(import_dir / "float.wav", wav(3, 32, 1, ramp(16))) && ok;

  // Texts with zero bytes need an explicit length. The UTF-16 ones end in a surrogate pair and in
  // half a code unit; the UTF-8 literal is split because the d would otherwise be read as part of
  // the hex escape.
  const struct {
    const char *name;
    Bytes text;
  } lists[] = {
      {"lf.txt", "boom\nbang\n"},
      {"crlf_ctrl_z.txt", "boom\r\nbang\r\n\x1A"},
      {"utf8_bom.txt",
       "\xEF\xBB\xBF"
       "d\xC3\xA9j\xC3\xA0\nlast"},
      {"utf16le.txt", Bytes("\xFF\xFEn\0\xE9\0\r\0\n\0=\xD8\0\xDE", 14)},
      {"utf16be_odd.txt", Bytes("\xFE\xFF\0b\0\n\xD8", 7)},
      {"nul.txt", Bytes("bo\0om\n\n", 8)},
  };
  for (const auto &list : lists)
    ok = write(list_dir / list.name, list.text) && ok;
  return ok ? 0 : 1;
}
