// Reads a WAV file, through the library's reader or, for the forms it
// refuses, libsndfile, and reduces it to the bank's signed 8-bit mono bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum WAV_READ_RESULT { WAV_READ, WAV_NOT_READABLE, WAV_NO_MEMORY };

// Replaces bytes with the sound of the file at wav_path. The rate is not
// kept: the bank has no place for it.
WAV_READ_RESULT read_wav_as_bank_bytes(const std::string &wav_path,
                                       std::vector<unsigned char> &bytes);

// Reduces interleaved unsigned PCM (8- or 16-bit values, any number of
// channels) to the bank's signed 8-bit mono bytes: channels are averaged and
// a 16-bit value keeps its top byte.
void mix_to_bank_bytes(const uint8_t *values, size_t frames, int channels,
                       unsigned char *out);
void mix_to_bank_bytes(const uint16_t *values, size_t frames, int channels,
                       unsigned char *out);
