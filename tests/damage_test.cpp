// Invariants over random damage: a seeded generator builds a few hundred
// damaged banks (for export) and WAV files (for import), and for every one
// the tool must
//   - end with status 0 or 1, never by a signal, and within the hang guard;
//   - write nothing outside its working directory;
//   - leave the old bank as it was when an import fails, and otherwise write
//     a well-formed one, with no temporary file left either way;
//   - stay within the input's size plus a fixed allowance of memory.
// A failing case names its number; SNDBANK_DAMAGE_CASE=N runs that one alone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>

#include "test_support.h"

using namespace sndbank_test;
namespace fs = std::filesystem;

// Under AddressSanitizer the tool's memory grows with every allocation it
// makes (freed blocks wait in quarantine), so memory is checked in the plain
// build only.
#if defined(__SANITIZE_ADDRESS__)
#define TOOL_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TOOL_SANITIZED 1
#endif
#endif
#ifndef TOOL_SANITIZED
#define TOOL_SANITIZED 0
#endif

namespace {

constexpr uint32_t BASE_SEED = 20240611;
constexpr int BANK_CASES = 200;
constexpr int WAV_CASES = 150;
constexpr int HANG_GUARD_SECONDS = 20;

// Names that would leave the working directory if taken as paths.
const char *const ESCAPING_NAMES[] = {"../sbdm", "/sbdmark", "../../sb",
                                      "/tmp/sbd", "..\\sbdm"};

class Random {
 public:
  explicit Random(uint32_t seed) : engine_(seed) {}
  uint32_t next() { return engine_(); }
  // 0 <= result < n
  size_t below(size_t n) { return n ? engine_() % n : 0; }
  bool chance(int percent) { return below(100) < static_cast<size_t>(percent); }
  template <typename T, size_t N>
  T pick(const T (&choices)[N]) {
    return choices[below(N)];
  }
  Bytes bytes(size_t size) {
    Bytes out(size, '\0');
    for (char &c : out) c = static_cast<char>(engine_());
    return out;
  }

 private:
  std::mt19937 engine_;
};

Bytes random_name(Random &random, const std::vector<Bytes> &earlier) {
  switch (random.below(7)) {
    case 0: {  // plain
      Bytes name;
      for (size_t i = 1 + random.below(8); i > 0; i--)
        name += static_cast<char>('a' + random.below(26));
      return name;
    }
    case 1:
      return random.pick(ESCAPING_NAMES);
    case 2: {  // short names that are directories or special
      const char *const special[] = {"", ".", "..", "a/b", "/", "./x"};
      return random.pick(special);
    }
    case 3: {  // control characters among letters
      const char controls[] = {'\n', '\r', '\t', '\x1b', '\x7f', '\x01'};
      Bytes name = "ab";
      name.insert(random.below(3), 1, random.pick(controls));
      return name;
    }
    case 4:  // any bytes
      return random.bytes(8);
    case 5: {  // a UTF-8 lead byte, overlong or invalid, and continuations
      const unsigned char leads[] = {0x80, 0xC0, 0xE0, 0xF0,
                                     0xF8, 0xFC, 0xFE, 0xFF};
      Bytes name(1, static_cast<char>(random.pick(leads)));
      while (name.size() < 8)
        name += static_cast<char>(0x80 + random.below(0x40));
      return name;
    }
    default:
      return earlier.empty() ? "dup" : earlier[random.below(earlier.size())];
  }
}

int32_t random_field(Random &random, int32_t sensible) {
  const int32_t wild[] = {0,          -1,      INT32_MIN, INT32_MAX,
                          0x7ffffff0, 1 << 20, 2,         sensible + 1};
  if (random.chance(50)) return sensible;
  if (random.chance(20)) return static_cast<int32_t>(random.next());
  return random.pick(wild);
}

Bytes damaged_bank(Random &random) {
  const int entry_count = static_cast<int>(random.below(12));
  const Bytes data = random.bytes(random.below(4096));
  const int32_t data_start = 2 + 16 * entry_count;
  std::vector<RawEntry> entries;
  std::vector<Bytes> names;
  for (int i = 0; i < entry_count; i++) {
    names.push_back(random_name(random, names));
    const int32_t offset =
        data_start + static_cast<int32_t>(random.below(data.size() + 1));
    const int32_t left =
        data_start + static_cast<int32_t>(data.size()) - offset;
    const int32_t length = static_cast<int32_t>(random.below(left + 1));
    entries.push_back({names.back(), random_field(random, offset),
                       random_field(random, length)});
  }
  const int16_t counts[] = {
      static_cast<int16_t>(entry_count + 1 + random.below(100)), -1, 0,
      INT16_MAX, INT16_MIN};
  const int16_t count = random.chance(60) ? static_cast<int16_t>(entry_count)
                                          : random.pick(counts);
  Bytes bank = raw_bank(count, entries, data);
  if (random.chance(30)) bank.resize(random.below(bank.size() + 1));
  return bank;
}

void put_le16(Bytes &bytes, size_t at, uint16_t value) {
  if (at + 2 <= bytes.size()) bytes.replace(at, 2, le16(value));
}
void put_le32(Bytes &bytes, size_t at, uint32_t value) {
  if (at + 4 <= bytes.size()) bytes.replace(at, 4, le32(value));
}

// A canonical WAV file with one to three kinds of damage.
Bytes damaged_wav(Random &random) {
  const int bits = random.chance(50) ? 8 : 16;
  const int channels = random.chance(50) ? 1 : 2;
  Bytes wav = make_wav(bits, channels, 22050, random.bytes(random.below(4000)));
  const uint32_t wild[] = {0,          1,          3,          0x7fffffff,
                           0x80000000, 0xffffffff, 0xfffffff0, 1 << 24};
  for (size_t n = 1 + random.below(3); n > 0; n--) {
    switch (random.below(10)) {
      case 0:
        put_le32(wav, 4, random.chance(50) ? random.pick(wild) : random.next());
        break;
      case 1:  // fmt chunk size
        put_le32(wav, 16,
                 random.chance(50) ? random.pick(wild) : random.below(40));
        break;
      case 2: {
        const uint16_t formats[] = {0, 2, 3, 0xfffe, 0xffff};
        put_le16(wav, 20, random.pick(formats));
        break;
      }
      case 3: {
        const uint16_t counts[] = {0, 3, 6, 0xffff};
        put_le16(wav, 22, random.pick(counts));
        break;
      }
      case 4: {
        const uint16_t widths[] = {0, 1, 4, 12, 24, 32, 0xffff};
        put_le16(wav, 34, random.pick(widths));
        break;
      }
      case 5:  // rate, byte rate and block align
        put_le32(wav, 24, random.next());
        put_le32(wav, 28, random.next());
        put_le16(wav, 32, static_cast<uint16_t>(random.next()));
        break;
      case 6: {  // data size
        const uint32_t held = static_cast<uint32_t>(wav.size() - 44);
        const uint32_t sizes[] = {held + 1, held * 2 + 1, held / 2 + 1};
        put_le32(wav, 40,
                 random.chance(50) ? random.pick(wild) : random.pick(sizes));
        break;
      }
      case 7: {  // a chunk of wild size before the data
        const Bytes chunk =
            "LIST" +
            le32(random.chance(50) ? random.pick(wild) : random.below(64)) +
            "INFO";
        if (wav.size() >= 36) wav.insert(36, chunk);
        break;
      }
      case 8: {  // a second fmt and data pair after the data
        const Bytes second = make_wav(16, 2, 44100, random.bytes(64));
        wav += second.substr(12);
        break;
      }
      default:  // cut off
        wav.resize(random.below(wav.size() + 1));
        break;
    }
  }
  return wav;
}

bool complete_wav(const Bytes &wav) {
  if (wav.size() < 44) return false;
  const auto byte = [&](size_t i) {
    return static_cast<uint32_t>(static_cast<unsigned char>(wav[i]));
  };
  const uint32_t data_size =
      byte(40) | byte(41) << 8 | byte(42) << 16 | byte(43) << 24;
  return wav.size() - 44 == data_size;
}

// Whether bytes are a bank as import lays them out, with count entries.
std::string bank_layout_error(const Bytes &bank, size_t count) {
  if (bank.size() < 2) return "shorter than its count";
  const auto u8 = [&](size_t i) { return static_cast<unsigned char>(bank[i]); };
  const size_t stored_count = u8(0) | u8(1) << 8;
  if (stored_count != count)
    return "count " + std::to_string(stored_count) + ", expected " +
           std::to_string(count);
  int64_t next = 2 + 16 * static_cast<int64_t>(count);
  for (size_t i = 0; i < count; i++) {
    const size_t at = 2 + 16 * i + 8;
    if (at + 8 > bank.size()) return "directory cut short";
    const int32_t offset = static_cast<int32_t>(
        u8(at) | u8(at + 1) << 8 | u8(at + 2) << 16 | u8(at + 3) << 24);
    const int32_t length = static_cast<int32_t>(
        u8(at + 4) | u8(at + 5) << 8 | u8(at + 6) << 16 | u8(at + 7) << 24);
    if (offset != next || length < 0)
      return "entry " + std::to_string(i + 1) + " at " +
             std::to_string(offset) + ", expected " + std::to_string(next);
    next += length;
  }
  if (static_cast<int64_t>(bank.size()) != next)
    return "size " + std::to_string(bank.size()) + ", expected " +
           std::to_string(next);
  return "";
}

// The places an escaping name would have reached, seen from a working
// directory; none may exist after a run.
std::vector<fs::path> escape_targets(const fs::path &work) {
  std::vector<fs::path> targets;
  for (const char *name : ESCAPING_NAMES)
    for (const char *suffix : {".wav", ""})
      if (std::string(name).find('\\') == std::string::npos)
        targets.push_back(
            fs::weakly_canonical(work / (std::string(name) + suffix)));
  return targets;
}

// A resampler's tables, for a WAV file at another rate than the bank's:
// under 1.5 MiB at any ratio, measured.
constexpr long RESAMPLER_KIB = 2048;

struct DamageRun {
  RunResult run;
  size_t input_size;
  long fixed_kib;  // what the run may hold besides its input
};

class DamageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // What the tool takes for a one-entry bank, with no damage: the base
    // that each run's memory is measured from.
    long baseline = 0;
    for (int i = 0; i < 3; i++) {
      ScratchDir dir;
      dir.write("sound1.snd", make_bank({{"boom", Bytes("\x00\x7f\x80", 3)}}));
      const RunResult run = run_sndbank({"-e", "1"}, dir.path());
      ASSERT_EQ(run.status, 0) << run.out;
      baseline = std::max(baseline, run.max_rss_kib);
    }
    baseline_rss_kib_ = baseline;
    // Runs of the same tool differ by a few hundred KiB.
    allowance_kib_ = baseline / 8 + 512;
  }

  // Whether the case of this number runs: all of them, or the one named.
  static bool selected(int number) {
    const char *only = std::getenv("SNDBANK_DAMAGE_CASE");
    return !only || std::atoi(only) == number;
  }

  // The checks every run shares: how it ended, what it wrote outside, and
  // its memory.
  void check_run(const ScratchDir &scratch, const fs::path &work,
                 const DamageRun &damage) {
    const RunResult &run = damage.run;
    EXPECT_FALSE(run.signaled)
        << "ended by signal " << run.status - 128
        << (run.status == 128 + 9 ? " (the hang guard)" : "") << "\nstdout:\n"
        << run.out << "stderr:\n"
        << run.err;
    EXPECT_TRUE(run.status == 0 || run.status == 1)
        << "status " << run.status << "\nstderr:\n"
        << run.err;
    EXPECT_EQ(scratch.files(), std::vector<std::string>{"work"})
        << "files appeared beside the working directory";
    for (const fs::path &target : escape_targets(work)) {
      if (fs::exists(fs::symlink_status(target))) {
        ADD_FAILURE() << target << " was written";
        fs::remove(target);
      }
    }
#if !TOOL_SANITIZED
    // The tool holds at most the bank's directory and one entry's data, or
    // one WAV file's sound and a block of its converted bytes: the input's
    // size at most, and a resampler.
    const long limit_kib = baseline_rss_kib_ +
                           static_cast<long>(damage.input_size / 1024) +
                           damage.fixed_kib + allowance_kib_;
    EXPECT_LE(run.max_rss_kib, limit_kib)
        << "peak memory for an input of " << damage.input_size
        << " bytes (baseline " << baseline_rss_kib_ << " KiB)";
#endif
  }

  long baseline_rss_kib_ = 0;
  long allowance_kib_ = 0;
};

// The cases run in shards of SHARD_CASES, each a test of its own, so that
// ctest runs them side by side.
constexpr int SHARD_CASES = 50;

// A shard's name in ctest: its first and last case numbers.
std::string shard_name(const ::testing::TestParamInfo<int> &info) {
  return std::to_string(info.param) + "to" +
         std::to_string(info.param + SHARD_CASES - 1);
}

class DamagedBanks : public DamageTest,
                     public ::testing::WithParamInterface<int> {};
class DamagedWavs : public DamageTest,
                    public ::testing::WithParamInterface<int> {};

TEST_P(DamagedBanks, Export) {
  for (int number = GetParam(); number < GetParam() + SHARD_CASES; number++) {
    if (!selected(number)) continue;
    SCOPED_TRACE("damaged bank, case " + std::to_string(number) +
                 " (SNDBANK_DAMAGE_CASE=" + std::to_string(number) + ")");
    Random random(BASE_SEED + number);
    const Bytes bank = damaged_bank(random);
    ScratchDir scratch;
    const fs::path work = scratch / "work";
    fs::create_directory(work);
    write_file(work / "sound1.snd", bank);
    for (const fs::path &target : escape_targets(work))
      ASSERT_FALSE(fs::exists(fs::symlink_status(target))) << target;

    const DamageRun damage{
        run_sndbank({"-e", "1"}, work, with_timeout(HANG_GUARD_SECONDS)),
        bank.size(), 0};
    check_run(scratch, work, damage);
    // Only the list and WAV files are new, and every WAV is whole.
    for (const auto &entry : fs::directory_iterator(work)) {
      const std::string name = entry.path().filename();
      if (name == "sound1.snd" || name == "sound1.snd.txt") continue;
      EXPECT_TRUE(name.size() >= 4 && name.substr(name.size() - 4) == ".wav")
          << "unexpected " << name;
      EXPECT_TRUE(complete_wav(read_file(entry.path())))
          << name << " is cut short";
    }
    EXPECT_EQ(read_file(work / "sound1.snd"), bank) << "the bank changed";
    if (HasFailure()) break;  // one case's report is enough to go on
  }
}

TEST_P(DamagedWavs, Import) {
  const Bytes old_bank = make_bank({{"old", "\x01\x02\x03"}});
  const Bytes good_wav = make_wav(8, 1, 22050, "good");
  for (int number = GetParam(); number < GetParam() + SHARD_CASES; number++) {
    if (!selected(number)) continue;
    SCOPED_TRACE("damaged WAV, case " + std::to_string(number) +
                 " (SNDBANK_DAMAGE_CASE=" + std::to_string(number) + ")");
    Random random(BASE_SEED + number);
    const Bytes wav = damaged_wav(random);
    const char *const lists[] = {"a\n", "a", "good\na\n", "a\r\ngood\r\n"};
    const std::string list = random.pick(lists);
    const size_t lines = list.find("good") == std::string::npos ? 1 : 2;

    ScratchDir scratch;
    const fs::path work = scratch / "work";
    fs::create_directory(work);
    write_file(work / "SOUND1.SND", old_bank);
    write_file(work / "list.txt", list);
    write_file(work / "a.wav", wav);
    write_file(work / "good.wav", good_wav);

    const DamageRun damage{run_sndbank({"-i", "1", "list.txt"}, work,
                                       with_timeout(HANG_GUARD_SECONDS)),
                           wav.size(), RESAMPLER_KIB};
    check_run(scratch, work, damage);
    std::set<std::string> files;
    for (const auto &entry : fs::directory_iterator(work))
      files.insert(entry.path().filename());
    EXPECT_EQ(files, (std::set<std::string>{"SOUND1.SND", "list.txt", "a.wav",
                                            "good.wav"}))
        << "a temporary file was left, or the inputs were touched";
    const Bytes bank = read_file(work / "SOUND1.SND");
    if (damage.run.status == 1) {
      EXPECT_EQ(bank, old_bank) << "a failed import changed the old bank";
    } else if (damage.run.status == 0) {
      EXPECT_EQ(bank_layout_error(bank, lines), "")
          << "the new bank is not laid out as import writes it";
    }
    EXPECT_EQ(read_file(work / "a.wav"), wav) << "the WAV file changed";
    if (HasFailure()) break;
  }
}

static_assert(BANK_CASES % SHARD_CASES == 0 && WAV_CASES % SHARD_CASES == 0,
              "every shard is whole");
INSTANTIATE_TEST_SUITE_P(Cases, DamagedBanks,
                         ::testing::Range(0, BANK_CASES, SHARD_CASES),
                         shard_name);
INSTANTIATE_TEST_SUITE_P(Cases, DamagedWavs,
                         ::testing::Range(BANK_CASES, BANK_CASES + WAV_CASES,
                                          SHARD_CASES),
                         shard_name);

}  // namespace
