#include "bank_import.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bank_format.h"
#include "file_handles.h"
#include "messages.h"
#include "wav_reader.h"

namespace {

// Offsets are signed 32-bit, so no byte of a bank may lie past this.
constexpr int64_t BANK_SIZE_LIMIT = INT32_MAX;

template <typename T>
void mix_channels(const T *values, size_t frames, int channels, int shift,
                  unsigned char *out) {
  // Whole-buffer loops for the common layouts, so each compiles to a tight,
  // vectorisable loop.
  if (channels == 1) {
    for (size_t i = 0; i < frames; i++)
      out[i] = static_cast<unsigned char>((values[i] >> shift) ^ 0x80);
  } else if (channels == 2) {
    for (size_t i = 0; i < frames; i++) {
      const uint32_t sum = uint32_t{values[2 * i]} + values[2 * i + 1];
      out[i] = static_cast<unsigned char>(((sum / 2) >> shift) ^ 0x80);
    }
  } else {
    for (size_t i = 0; i < frames; i++) {
      uint64_t sum = 0;
      for (int c = 0; c < channels; c++) sum += values[i * channels + c];
      out[i] = static_cast<unsigned char>(((sum / channels) >> shift) ^ 0x80);
    }
  }
}

enum LOAD_RESULT { LOADED, NOT_READABLE, NO_MEMORY };

// libsndfile is read in blocks of this many values, whatever the channels.
constexpr size_t SNDFILE_BLOCK_VALUES = 1 << 14;

// libsndfile recognises many containers by their contents, whatever the
// file's name; a sound named .wav is taken only if it is a WAV file.
bool is_wav_container(int format) {
  switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_RF64:
      return true;
    default:
      return false;
  }
}

// A value of libsndfile's full scale, -1.0 to 1.0, as an unsigned 16-bit
// value like those of Allegro's samples. For integer encodings this gives
// exactly their top 16 bits; float values past full scale clip, and one
// that is no number is silence.
uint16_t to_unsigned_16(double value) {
  if (std::isnan(value)) return 0x8000;
  const double scaled = std::floor(value * 32768);
  if (scaled >= 32767) return 0xFFFF;
  if (scaled <= -32768) return 0;
  return static_cast<uint16_t>(static_cast<int>(scaled) + 32768);
}

// The second reader, for the WAV forms Allegro's reader refuses: extensible,
// 24- and 32-bit, float, and data chunks whose size is a placeholder or cut
// short. Samples are read as doubles, because libsndfile's own float to
// 16-bit conversion either does not scale at all or scales to the file's
// loudest sample; the 16-bit values then take the road of Allegro's.
LOAD_RESULT read_with_sndfile(const std::string &wav_path,
                              std::vector<unsigned char> &bytes) {
  FILE_PTR file(std::fopen(wav_path.c_str(), "rb"));
  if (!file) return NOT_READABLE;
  SF_INFO info = {};
  SNDFILE_PTR sound(sf_open_fd(fileno(file.get()), SFM_READ, &info, SF_FALSE));
  if (!sound || !is_wav_container(info.format) || info.channels < 1)
    return NOT_READABLE;

  // The frame count comes from the header, which may be a placeholder, so it
  // only sizes the first allocation, and never beyond the file's own size.
  struct stat status;
  int64_t expected_frames = std::max<int64_t>(info.frames, 0);
  if (fstat(fileno(file.get()), &status) == 0)
    expected_frames = std::min<int64_t>(expected_frames, status.st_size);
  expected_frames = std::min(expected_frames, BANK_SIZE_LIMIT + 1);

  const auto channels = static_cast<size_t>(info.channels);
  const size_t block_frames =
      std::max<size_t>(1, SNDFILE_BLOCK_VALUES / channels);
  try {
    bytes.reserve(static_cast<size_t>(expected_frames));
    std::vector<double> samples(block_frames * channels);
    std::vector<uint16_t> values(block_frames * channels);
    sf_count_t frames;
    while ((frames = sf_readf_double(sound.get(), samples.data(),
                                     static_cast<sf_count_t>(block_frames))) >
           0) {
      const auto count = static_cast<size_t>(frames);
      for (size_t i = 0; i < count * channels; i++)
        values[i] = to_unsigned_16(samples[i]);
      const size_t start = bytes.size();
      bytes.resize(start + count);
      mix_to_bank_bytes(values.data(), count, info.channels, &bytes[start]);
      // No bank holds more; import reports it once this sound is counted.
      if (static_cast<int64_t>(bytes.size()) > BANK_SIZE_LIMIT) break;
    }
  } catch (const std::bad_alloc &) {
    return NO_MEMORY;
  }
  if (sf_error(sound.get()) != SF_ERR_NO_ERROR) {
    bytes.clear();
    return NOT_READABLE;
  }
  return LOADED;
}

// Loads one WAV file and converts it to bank bytes.
LOAD_RESULT load_bank_bytes(const std::string &wav_path,
                            std::vector<unsigned char> &bytes) {
  SAMPLE_PTR sample(load_wav_file(wav_path.c_str()));
  // Allegro turns the data size 0xFFFFFFFF of an encoder that cannot seek
  // back into an empty sample, so an empty sample is read again.
  if (!sample || sample->len == 0) {
    const LOAD_RESULT result = read_with_sndfile(wav_path, bytes);
    if (result != NOT_READABLE || !sample) return result;
  }
  const size_t frames = sample->len;
  try {
    bytes.resize(frames);
  } catch (const std::bad_alloc &) {
    return NO_MEMORY;
  }
  const int channels = sample->stereo ? 2 : 1;
  if (sample->bits == 8)
    mix_to_bank_bytes(static_cast<const uint8_t *>(sample->data), frames,
                      channels, bytes.data());
  else
    mix_to_bank_bytes(static_cast<const uint16_t *>(sample->data), frames,
                      channels, bytes.data());
  return LOADED;
}

enum LIST_RESULT { LIST_READ, LIST_TOO_LONG, LIST_NOT_READ };

// Every line of the list without its line end, a last line without a
// newline included.
LIST_RESULT read_list(FILE *list, std::vector<std::string> &names) {
  char *line = nullptr;
  size_t capacity = 0;
  ssize_t size;
  LIST_RESULT result = LIST_READ;
  while ((size = getline(&line, &capacity, list)) >= 0) {
    if (names.size() == BANK_IMPORT_CAPACITY) {
      result = LIST_TOO_LONG;
      break;
    }
    if (size > 0 && line[size - 1] == '\n') size--;
    if (size > 0 && line[size - 1] == '\r') size--;
    names.emplace_back(line, static_cast<size_t>(size));
  }
  std::free(line);
  if (result == LIST_READ && std::ferror(list)) result = LIST_NOT_READ;
  return result;
}

// The permissions the bank would get from fopen: an existing bank keeps its
// own, a new one gets the usual ones under the umask.
mode_t new_bank_mode(const char *bank_path) {
  struct stat status;
  if (stat(bank_path, &status) == 0) return status.st_mode & 07777;
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

bool write_all(FILE *file, const void *bytes, size_t size) {
  return size == 0 || std::fwrite(bytes, 1, size, file) == size;
}

// The count and directory of a bank whose data follow them back to back.
std::vector<unsigned char> bank_head(const std::vector<std::string> &names,
                                     const std::vector<int32_t> &lengths) {
  const int count = static_cast<int>(names.size());
  std::vector<unsigned char> head(static_cast<size_t>(bank_data_start(count)));
  write_le16(head.data(), static_cast<uint16_t>(count));
  int64_t offset = bank_data_start(count);
  for (int i = 0; i < count; i++) {
    BANK_ENTRY entry;
    set_bank_entry_name(entry, names[i]);
    entry.offset = static_cast<int32_t>(offset);
    entry.length = lengths[i];
    write_bank_entry(entry, &head[BANK_COUNT_SIZE + i * BANK_ENTRY_SIZE]);
    offset += entry.length;
  }
  return head;
}

// The bank being written: a temp file beside its final name, renamed into
// place only once it is complete, so a failure never costs the old bank.
// Each sound's data go in as soon as it is loaded, so import holds one sound
// at a time, not all of them.
struct NEW_BANK {
  const char *path;
  FILE_PTR file;  // empty when the temp file could not be made
  std::string temp_path;
  bool written;  // every write so far succeeded
};

// Nothing is reported here: a bank that cannot be written is reported once
// every WAV file has been read, after anything wrong with those.
void start_new_bank(NEW_BANK &bank, int entry_count) {
  bank.written = true;
  // Import must not replace a bank that the user may not write.
  if (access(bank.path, W_OK) != 0 && errno != ENOENT) return;
  bank.temp_path = std::string(bank.path) + ".XXXXXX";
  const int descriptor = mkstemp(&bank.temp_path[0]);
  if (descriptor < 0) return;
  bank.file.reset(fdopen(descriptor, "wb"));
  if (!bank.file) {
    close(descriptor);
    unlink(bank.temp_path.c_str());
    return;
  }
  bank.written = fchmod(descriptor, new_bank_mode(bank.path)) == 0;
  // The directory goes in last, once every length is known.
  bank.written =
      fseeko(bank.file.get(), bank_data_start(entry_count), SEEK_SET) == 0 &&
      bank.written;
}

void add_to_new_bank(NEW_BANK &bank, const std::vector<unsigned char> &bytes) {
  if (bank.file && bank.written)
    bank.written = write_all(bank.file.get(), bytes.data(), bytes.size());
}

void discard_new_bank(NEW_BANK &bank) {
  if (!bank.file) return;
  bank.file.reset();
  unlink(bank.temp_path.c_str());
}

bool finish_new_bank(NEW_BANK &bank, const std::vector<std::string> &names,
                     const std::vector<int32_t> &lengths) {
  if (!bank.file) {
    show_message(MSG_CANNOT_OPEN_OUTPUT, bank.path);
    return false;
  }
  const std::vector<unsigned char> head = bank_head(names, lengths);
  FILE *file = bank.file.release();
  bool written = bank.written && fseeko(file, 0, SEEK_SET) == 0 &&
                 write_all(file, head.data(), head.size());
  written = std::fflush(file) == 0 && written;
  written = std::fclose(file) == 0 && written;
  written = written && std::rename(bank.temp_path.c_str(), bank.path) == 0;
  if (!written) {
    unlink(bank.temp_path.c_str());
    show_message(MSG_CANNOT_WRITE, bank.path);
  }
  return written;
}

}  // namespace

void mix_to_bank_bytes(const uint8_t *values, size_t frames, int channels,
                       unsigned char *out) {
  mix_channels(values, frames, channels, 0, out);
}

void mix_to_bank_bytes(const uint16_t *values, size_t frames, int channels,
                       unsigned char *out) {
  mix_channels(values, frames, channels, 8, out);
}

bool bank_fits(int entry_count, int64_t data_size) {
  return bank_data_start(entry_count) + data_size <= BANK_SIZE_LIMIT;
}

bool import_bank(const char *bank_path, const char *list_path) {
  FILE_PTR list(std::fopen(list_path, "r"));
  if (!list) {
    show_message(MSG_CANNOT_OPEN_LIST, list_path);
    return false;
  }
  std::vector<std::string> names;
  switch (read_list(list.get(), names)) {
    case LIST_READ:
      break;
    case LIST_TOO_LONG:
      show_message(MSG_TOO_MANY_SOUNDS, list_path);
      return false;
    case LIST_NOT_READ:
      show_message(MSG_CANNOT_READ, list_path);
      return false;
  }
  list.reset();

  // Every WAV file is loaded before the bank is renamed into place, and
  // every one that cannot be read is reported, so one run shows them all.
  const int count = static_cast<int>(names.size());
  NEW_BANK bank{bank_path, nullptr, "", true};
  start_new_bank(bank, count);
  std::vector<int32_t> lengths;
  std::vector<unsigned char> bytes;  // one sound's, reused for the next
  bool all_loaded = true;
  int64_t data_size = 0;
  for (const std::string &name : names) {
    const std::string wav_path = name + ".wav";
    bytes.clear();
    switch (load_bank_bytes(wav_path, bytes)) {
      case LOADED:
        break;
      case NOT_READABLE:
        show_message(MSG_CANNOT_OPEN_SOUND, wav_path.c_str());
        all_loaded = false;
        break;
      case NO_MEMORY:
        show_message(MSG_OUT_OF_MEMORY, wav_path.c_str());
        discard_new_bank(bank);
        return false;
    }
    data_size += static_cast<int64_t>(bytes.size());
    if (!bank_fits(count, data_size)) {
      show_message(MSG_BANK_TOO_LARGE, list_path);
      discard_new_bank(bank);
      return false;
    }
    lengths.push_back(static_cast<int32_t>(bytes.size()));
    if (all_loaded) add_to_new_bank(bank, bytes);
  }
  if (!all_loaded) {
    discard_new_bank(bank);
    return false;
  }
  return finish_new_bank(bank, names, lengths);
}
