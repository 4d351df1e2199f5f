// The ELF loader on damaged images and on paths that are no image file: each
// is refused with a message that says what is wrong, before anything is
// allocated or copied for it, and without waiting on a FIFO or device.
#include "core/elf_image.h"

#include <elf.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fgsim {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Code in flash from 0 and a .bss segment in SRAM, with a symbol table.
Bytes smallImage() {
  std::ifstream in(std::string(TEST_IMAGE_DIR) + "/delay.elf", std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Copies with memcpy because a header's offset in the byte vector need not be aligned for T. There
// is no bounds check: the caller must make sure that at + sizeof(T) lies within b.
template <typename T>
T read(const Bytes& b, std::size_t at) {
  T v;
  std::memcpy(&v, &b[at], sizeof v);
  return v;
}
// Callers name T explicitly so that exactly the field's width is written. A plain 8 would deduce
// int, and four bytes at e_phentsize (offset 42) would also overwrite e_phnum at offset 44. Like
// read, it relies on the caller for bounds.
template <typename T>
void write(Bytes& b, std::size_t at, T v) {
  std::memcpy(&b[at], &v, sizeof v);
}

// The offset comes from the image's own header, so take it before damaging e_phoff or e_phentsize.
// With a table at 52 and 32-byte entries, header 1 is at 84. The index is not checked against
// e_phnum.
std::size_t programHeader(const Bytes& b, unsigned i) {
  const auto h = read<Elf32_Ehdr>(b, 0);
  return h.e_phoff + i * h.e_phentsize;
}
// Returns the first section of the type in header order. The cases that damage names through
// SHT_STRTAB therefore need the symbol table's string table to come before any other.
std::size_t sectionHeader(const Bytes& b, unsigned type) {
  const auto h = read<Elf32_Ehdr>(b, 0);
  for (unsigned i = 0; i < h.e_shnum; ++i) {
    const std::size_t at = h.e_shoff + i * h.e_shentsize;
    if (read<Elf32_Shdr>(b, at).sh_type == type) return at;
  }
  // A logic_error is not a runtime_error, and apply runs outside the test's try block, so a seed
  // image that lacks the section fails the test instead of passing as a refusal.
  throw std::logic_error("test image without that section");
}

struct Damage {
  // Becomes the test's name suffix, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  std::function<void(Bytes&)> apply;
  // A part of the expected message, matched anywhere in the text, so it can leave out details such
  // as a symbol's name.
  const char* message;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in Damage's namespace;
// without it a failing parameter is printed as raw bytes.
void PrintTo(const Damage& damage, std::ostream* out) { *out << damage.name; }

class DamagedImage : public testing::TestWithParam<Damage> {};

TEST_P(DamagedImage, IsRefusedSayingWhy) {
  Bytes image = smallImage();
  // Ties the later refusal to the damage alone: an image that was missing or already bad would
  // stop the test here.
  ASSERT_NO_THROW(ElfImage(image, "small.elf")) << "the undamaged image loads";
  GetParam().apply(image);
  try {
    ElfImage loaded(image, "small.elf");
    FAIL() << "loaded";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
    // rfind with position 0 can match only at the start, which makes this a prefix check.
    EXPECT_EQ(std::string(e.what()).rfind("small.elf: ", 0), 0u) << e.what();
  }
}

#define FIELD(type, field) offsetof(type, field)

// Each case breaks one thing and leaves the rest intact, so the loader gets as far as the check
// under test. The wrapping offsets are chosen to defeat 32-bit sums: 0xFFFFFFF0 plus a 32-byte
// program header gives 0x10, and 0xFFFFFFD8 plus a 40-byte section header gives 0, both of which
// look inside the file.
INSTANTIATE_TEST_SUITE_P(
    Loader, DamagedImage,
    testing::Values(
        Damage{"truncated_header", [](Bytes& b) { b.resize(40); }, "ELF header beyond the end of the file"},
        Damage{"not_elf", [](Bytes& b) { b[1] = 'X'; }, "not a 32-bit little-endian ARM ELF file"},
        Damage{"big_endian", [](Bytes& b) { b[EI_DATA] = ELFDATA2MSB; }, "not a 32-bit little-endian ARM"},
        Damage{"relocatable", [](Bytes& b) { write<Elf32_Half>(b, FIELD(Elf32_Ehdr, e_type), ET_REL); },
               "a relocatable object, not a linked firmware image"},
        Damage{"program_headers_wrap",
               [](Bytes& b) { write<Elf32_Off>(b, FIELD(Elf32_Ehdr, e_phoff), 0xFFFFFFF0u); },
               "program header beyond the end of the file"},
        Damage{"program_header_size",
               [](Bytes& b) { write<Elf32_Half>(b, FIELD(Elf32_Ehdr, e_phentsize), 8); },
               "program header entries of 8 bytes, not 32"},
        Damage{
            "file_bytes_beyond_memory",
            [](Bytes& b) { write<Elf32_Word>(b, programHeader(b, 0) + FIELD(Elf32_Phdr, p_filesz), 0x1000); },
            "segment 0 has more file bytes than memory bytes"},
        Damage{"segment_offset_wraps",
               [](Bytes& b) {
                 write<Elf32_Off>(b, programHeader(b, 0) + FIELD(Elf32_Phdr, p_offset), 0xFFFFFF80u);
               },
               "segment 0 beyond the end of the file"},
        Damage{"segment_past_address_space",
               [](Bytes& b) {
                 // Segment 1 takes 0x404 bytes in memory, so from 0xFFFFFF00 it would end at
                 // 0x100000304, beyond 32 bits.
                 write<Elf32_Addr>(b, programHeader(b, 1) + FIELD(Elf32_Phdr, p_paddr), 0xFFFFFF00u);
               },
               "segment 1 runs past the end of the 32-bit address space"},
        Damage{"four_gigabyte_segment",
               [](Bytes& b) {
                 // The memory size still exceeds the file size, and a start of 0 plus 0xFFFFFFFF
                 // still fits the address space, so only the limit on total size can refuse this
                 // one.
                 write<Elf32_Word>(b, programHeader(b, 0) + FIELD(Elf32_Phdr, p_memsz), 0xFFFFFFFFu);
               },
               "segments too large for a firmware image"},
        Damage{
            "no_vector_table",
            [](Bytes& b) { write<Elf32_Addr>(b, programHeader(b, 0) + FIELD(Elf32_Phdr, p_paddr), 0x1000); },
            "no vector table at address 0"},
        Damage{"section_headers_wrap",
               [](Bytes& b) { write<Elf32_Off>(b, FIELD(Elf32_Ehdr, e_shoff), 0xFFFFFFD8u); },
               "section header beyond the end of the file"},
        Damage{"symbol_table_beyond_file",
               [](Bytes& b) {
                 // 0xFFFFFFF0 is still a multiple of the 16-byte symbol entry, so the size is
                 // wrong only in its extent.
                 write<Elf32_Word>(b, sectionHeader(b, SHT_SYMTAB) + FIELD(Elf32_Shdr, sh_size), 0xFFFFFFF0u);
               },
               "symbol table beyond the end of the file"},
        Damage{"missing_string_table",
               [](Bytes& b) {
                 write<Elf32_Word>(b, sectionHeader(b, SHT_SYMTAB) + FIELD(Elf32_Shdr, sh_link), 999);
               },
               "symbol table names a missing string table"},
        Damage{"string_table_not_strings",
               [](Bytes& b) {
                 // Section 1 exists, unlike 999 in the case above, so this reaches the check of
                 // the linked section's type.
                 write<Elf32_Word>(b, sectionHeader(b, SHT_SYMTAB) + FIELD(Elf32_Shdr, sh_link), 1);
               },
               "not a string table"},
        Damage{"name_outside_string_table",
               [](Bytes& b) {
                 // Two bytes leave only name offsets 0 and 1 valid, so a symbol whose name starts
                 // further on falls outside.
                 write<Elf32_Word>(b, sectionHeader(b, SHT_STRTAB) + FIELD(Elf32_Shdr, sh_size), 2);
               },
               "has its name outside the string table"},
        Damage{"unterminated_name",
               [](Bytes& b) {
                 const auto strtab = read<Elf32_Shdr>(b, sectionHeader(b, SHT_STRTAB));
                 // Overwrites the NUL that closes the table's last string, so a name there runs up
                 // to the table's end without a terminator.
                 b[strtab.sh_offset + strtab.sh_size - 1] = 'x';
               },
               "has an unterminated name"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Loader, ReadsTheSegmentsAndSymbolsOfAGoodImage) {
  const ElfImage image(std::string(TEST_IMAGE_DIR) + "/delay.elf");
  ASSERT_EQ(image.segments().size(), 2u);
  EXPECT_EQ(image.segments()[0].address, 0u);
  EXPECT_EQ(image.segments()[1].address, 0x20000000u);
  // 0x404 is the segment's size in memory; .bss has no bytes in the file, so the loader has to
  // supply them as zeros.
  EXPECT_EQ(image.segments()[1].bytes.size(), 0x404u) << "memory size, zero-filled";
  ASSERT_NE(image.find("ResetISR"), nullptr);
  EXPECT_TRUE(image.find("ResetISR")->function);
}

struct SpecialFile {
  const char* name;
  // Called in the test body, not at registration, so the FIFO is created only when its own case
  // runs.
  std::function<std::string()> make;  // the path
  const char* says;
};
void PrintTo(const SpecialFile& file, std::ostream* out) { *out << file.name; }

class LoaderSpecialFile : public testing::TestWithParam<SpecialFile> {};

TEST_P(LoaderSpecialFile, IsRefusedAtOnceNamingWhatItIs) {
  const std::string path = GetParam().make();
  // Loads on a second thread because opening a FIFO for reading blocks until a writer appears. The
  // launch policy is explicit since a deferred task would never become ready in wait_for.
  // Capturing path by reference is fine: the future is destroyed first, and its destructor waits
  // for the thread.
  auto loading = std::async(std::launch::async, [&path]() -> std::string {
    try {
      ElfImage image(path);
      return "loaded";
    } catch (const std::runtime_error& e) {
      return e.what();
    }
  });
  if (loading.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    // Blocked in open, waiting for a writer: give it one (which ends the wait) and fail.
    close(open(path.c_str(), O_WRONLY | O_NONBLOCK));
    // Returning destroys the future, which joins the loader's thread, so the test would hang here
    // if the open above had not released it.
    FAIL() << path << ": the loader waited on it";
  }
  // Compares the whole message, and get() rethrows any exception the lambda did not catch, which
  // also fails the test.
  EXPECT_EQ(loading.get(), path + ": " + GetParam().says);
}

INSTANTIATE_TEST_SUITE_P(Loader, LoaderSpecialFile,
                         testing::Values(SpecialFile{"directory", [] { return std::string(TEST_IMAGE_DIR); },
                                                     "is a directory, not an image"},
                                         SpecialFile{"fifo_without_writer",
                                                     [] {
                                                       const std::string path = testing::TempDir() +
                                                                                "loader_fifo_" +
                                                                                std::to_string(getpid());
                                                       // mkfifo fails if the path exists, so a FIFO left by
                                                       // an earlier process with the same id is removed
                                                       // first.
                                                       unlink(path.c_str());
                                                       // EXPECT rather than ASSERT, because ASSERT returns
                                                       // void and this lambda returns a string.
                                                       EXPECT_EQ(mkfifo(path.c_str(), 0600), 0) << path;
                                                       return path;
                                                     },
                                                     "is a FIFO, not an image"},
                                         SpecialFile{"character_device",
                                                     [] { return std::string("/dev/zero"); },
                                                     "is a character device, not an image"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace fgsim
