// The benchmark corpus: files like those of a game distribution (8- and 24-bit BMP pictures,
// 16-bit WAV sounds, executable-like binaries, text, already-compressed data), a few large
// and some thousands of small ones, about 64 MiB in all, the same bytes on every run.
#pragma once

#include <string>
#include <vector>

struct CorpusFile {
  std::string name;  // relative path with "/" separators
  std::string data;
};

std::vector<CorpusFile> CorpusMake(void);
