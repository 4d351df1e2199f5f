// Deterministic mutation driver for the ELF loader, built with the address and
// undefined-behaviour sanitizers. From each seed image it derives truncations,
// flipped bytes and header fields set to crafted sizes, and runs the loader on
// each; a memory error, an unexpected exception or a seed that no longer loads
// stops it with a non-zero exit.
//   elf_fuzz [--seconds S] [--seed N] IMAGE...
#include <elf.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "core/elf_image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

using Bytes = std::vector<std::uint8_t>;

// Values that break size and offset arithmetic: zero, one, the sign boundary,
// all ones, and sizes near the file's own.
std::vector<std::uint32_t> craftedValues(std::size_t fileSize) {
  const auto size = static_cast<std::uint32_t>(fileSize);
  return {0,       1,    2,        0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 0xFFFFFFF0u, 0xFFFF,
          0x10000, size, size - 1, size + 1,    size / 2,    0x40000,     0x20008000u};
}

// Byte offsets of every 16- and 32-bit field worth crafting: the ELF header,
// each program and section header, and the symbol entries' leading words.
std::vector<std::pair<std::size_t, unsigned>> headerFields(const Bytes& file) {
  std::vector<std::pair<std::size_t, unsigned>> fields;
  for (std::size_t at = 16; at + 2 <= sizeof(Elf32_Ehdr); at += 2) fields.emplace_back(at, 2);
  for (std::size_t at = 24; at + 4 <= 36; at += 4) fields.emplace_back(at, 4);
  Elf32_Ehdr header;
  std::memcpy(&header, file.data(), sizeof header);
  const auto table = [&](std::uint64_t offset, std::uint64_t count, std::uint64_t entry) {
    for (std::uint64_t i = 0; i < count; ++i) {
      for (std::uint64_t word = 0; word + 4 <= entry; word += 4) {
        const std::uint64_t at = offset + i * entry + word;
        if (at + 4 <= file.size()) fields.emplace_back(static_cast<std::size_t>(at), 4);
      }
    }
  };
  table(header.e_phoff, header.e_phnum, header.e_phentsize);
  table(header.e_shoff, header.e_shnum, header.e_shentsize);
  return fields;
}

Bytes mutate(const Bytes& seed, const std::vector<std::pair<std::size_t, unsigned>>& fields,
             std::mt19937_64& random) {
  Bytes m = seed;
  const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  switch (pick(4)) {
    case 0:  // truncation, often inside the headers
      m.resize(pick(2) ? pick(std::min<std::size_t>(m.size(), 4096)) : pick(m.size()));
      break;
    case 1:  // flipped bytes
      for (std::size_t n = 1 + pick(8); n > 0; --n)
        m[pick(m.size())] ^= static_cast<std::uint8_t>(1 + pick(255));
      break;
    case 2:  // flipped bits in the headers only
      for (std::size_t n = 1 + pick(4); n > 0; --n) {
        const auto& [at, width] = fields[pick(fields.size())];
        m[at + pick(width)] ^= static_cast<std::uint8_t>(1u << pick(8));
      }
      break;
    default: {  // crafted sizes in one or two header fields
      const auto values = craftedValues(m.size());
      for (std::size_t n = 1 + pick(2); n > 0; --n) {
        const auto& [at, width] = fields[pick(fields.size())];
        const std::uint32_t value = values[pick(values.size())];
        std::memcpy(&m[at], &value, width);
      }
      break;
    }
  }
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 3;
  std::uint64_t seed = 1;
  std::vector<std::string> images;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--seconds" && i + 1 < argc) {
      seconds = std::strtod(argv[++i], nullptr);
    } else if (arg == "--seed" && i + 1 < argc) {
      seed = std::strtoull(argv[++i], nullptr, 10);
    } else {
      images.push_back(arg);
    }
  }
  if (images.empty()) {
    std::fprintf(stderr, "usage: elf_fuzz [--seconds S] [--seed N] IMAGE...\n");
    return 2;
  }
  std::vector<Bytes> seeds;
  for (const std::string& path : images) {
    std::ifstream in(path, std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    try {
      const fgsim::ElfImage image(bytes, path);
      if (image.segments().empty()) throw std::runtime_error(path + ": no segments");
    } catch (const std::exception& e) {
      std::fprintf(stderr, "elf fuzz: seed does not load: %s\n", e.what());
      return 1;
    }
    seeds.push_back(std::move(bytes));
  }
  std::mt19937_64 random(seed);
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  std::uint64_t runs = 0;
  while (std::chrono::steady_clock::now() < end) {
    const Bytes& from = seeds[runs % seeds.size()];
    const auto fields = headerFields(from);
    for (int batch = 0; batch < 64; ++batch, ++runs) {
      const Bytes m = mutate(from, fields, random);
      LLVMFuzzerTestOneInput(m.data(), m.size());
    }
  }
  std::printf("elf fuzz: %llu mutants of %zu seeds (seed %llu), no loader defect\n",
              static_cast<unsigned long long>(runs), seeds.size(), static_cast<unsigned long long>(seed));
  return 0;
}
