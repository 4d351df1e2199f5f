/*
 * Reads a 32-bit little-endian ARM ELF into memory segments and a symbol table, and answers
 * lookups by name and by address. The constructor validates the header, then the segments, then
 * the symbols, and throws a runtime_error at the first problem, so a constructed image has passed
 * every check. Bytes and names are copied out, so nothing refers to the file's buffer afterwards.
 * The two lookup indexes hold positions in the symbol vector and are built once that vector is
 * complete.
 */
#include "core/elf_image.h"

#include <cxxabi.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace fgsim {

namespace {

// Far beyond any memory of a microcontroller: a larger file or segment is
// refused before anything is allocated for it.
constexpr std::uint64_t kLargestImage = 16u << 20;
// A Cortex-M image starts with its vector table: the initial SP and the reset vector.
constexpr std::uint32_t kVectorTableHead = 8;

// A name that is not a mangled C++ one, such as `main`, makes the call report failure and comes
// back unchanged. On success the text is malloc'ed by the library and has to be freed here.
std::string demangle(const std::string& name) {
  int status = 0;
  char* text = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
  if (status != 0 || text == nullptr) return name;
  std::string result(text);
  std::free(text);
  return result;
}

// Reads of the untrusted file: every offset and size is checked in 64 bits, so
// no sum of 32-bit header fields can wrap around.
class FileView {
 public:
  FileView(const std::vector<std::uint8_t>& bytes, const std::string& name) : bytes_(bytes), name_(name) {}

  [[noreturn]] void refuse(const std::string& why) const { throw std::runtime_error(name_ + ": " + why); }

  // The first test keeps the subtraction from going below zero, so it must stay first. In a
  // 100-byte file, offset 96 with size 8 fails because only 4 bytes remain; offset 100 with size 0
  // passes.
  bool holds(std::uint64_t offset, std::uint64_t size) const {
    return offset <= bytes_.size() && size <= bytes_.size() - offset;
  }

  // Copies the bytes instead of casting the pointer, since an offset taken from the file need not
  // be aligned for T.
  template <typename T>
  T fetch(std::uint64_t offset, const char* what) const {
    if (!holds(offset, sizeof(T))) refuse(std::string(what) + " beyond the end of the file (truncated ELF)");
    T value;
    std::memcpy(&value, bytes_.data() + offset, sizeof(T));
    return value;
  }

  // Entry `index` of a table of `count` entries of `entrySize` bytes at `offset`.
  template <typename T>
  T entry(std::uint64_t offset, std::uint64_t entrySize, std::uint64_t index, const char* what) const {
    return fetch<T>(offset + index * entrySize, what);
  }

  // Does no check of its own: callers establish the range with `holds` first.
  const std::uint8_t* at(std::uint64_t offset) const { return bytes_.data() + offset; }
  std::size_t size() const { return bytes_.size(); }

 private:
  // Both are references, so the view must not outlive the bytes and name it was made with.
  const std::vector<std::uint8_t>& bytes_;
  const std::string& name_;
};

// What a path that is neither a regular file nor a directory is, for the refusal.
const char* fileKind(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "a special file";
}

std::vector<std::uint8_t> readImageFile(const std::string& path) {
  // Non-blocking, so a FIFO without a writer opens at once and is refused by
  // its type instead of holding the open until someone writes to it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error(path + ": cannot open firmware image");
  // Closes the descriptor on every way out, including the throws below. It is set up only after
  // the open succeeded.
  const struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat status {};
  if (::fstat(fd, &status) != 0) throw std::runtime_error(path + ": cannot read firmware image");
  if (S_ISDIR(status.st_mode)) throw std::runtime_error(path + ": is a directory, not an image");
  if (!S_ISREG(status.st_mode))
    throw std::runtime_error(path + ": is " + fileKind(status.st_mode) + ", not an image");
  const auto size = static_cast<std::uint64_t>(status.st_size);
  if (size > kLargestImage)
    throw std::runtime_error(path + ": " + std::to_string(size) + " bytes, too large for a firmware image");
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  // A read may deliver fewer bytes than asked, so it repeats until the buffer is full, and starts
  // over when a signal interrupts it. Zero bytes here means the file became shorter since fstat,
  // which counts as a failure. An empty file skips the loop and is refused later, when the ELF
  // header is fetched.
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error(path + ": read failed");
    done += static_cast<std::size_t>(n);
  }
  return bytes;
}

// An absent table is fine whatever its other fields say, so a file without section headers loads
// with no symbols. The entry size must match exactly because `entry` steps by the file's size but
// reads a whole T.
void checkTable(const FileView& file, std::uint64_t offset, std::uint64_t count, std::uint64_t entrySize,
                std::size_t expectedSize, const char* what) {
  if (count == 0) return;
  if (entrySize != expectedSize)
    file.refuse(std::string(what) + " entries of " + std::to_string(entrySize) + " bytes, not " +
                std::to_string(expectedSize));
  if (!file.holds(offset, count * entrySize)) file.refuse(std::string(what) + " beyond the end of the file");
}

}  // namespace

// Cuts at the first parenthesis: `uart::send(int)` gives `uart::send`. A name that begins with
// one, such as `(anonymous namespace)::tick()`, is returned whole, since cutting would leave
// nothing.
std::string withoutParameters(const std::string& demangled) {
  const auto open = demangled.find('(');
  if (open == std::string::npos || open == 0) return demangled;
  return demangled.substr(0, open);
}

ElfImage::ElfImage(const std::string& path) : ElfImage(readImageFile(path), path) {}

ElfImage::ElfImage(const std::vector<std::uint8_t>& bytes, const std::string& name) {
  const FileView file(bytes, name);
  const auto header = file.fetch<Elf32_Ehdr>(0, "ELF header");
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS32 ||
      header.e_ident[EI_DATA] != ELFDATA2LSB || header.e_machine != EM_ARM)
    file.refuse("not a 32-bit little-endian ARM ELF file");
  if (header.e_type == ET_REL) file.refuse("a relocatable object, not a linked firmware image");
  if (header.e_type != ET_EXEC)
    file.refuse("not an executable ELF file (e_type " + std::to_string(header.e_type) + ")");

  checkTable(file, header.e_phoff, header.e_phnum, header.e_phentsize, sizeof(Elf32_Phdr), "program header");
  std::uint64_t loaded = 0;
  for (unsigned i = 0; i < header.e_phnum; ++i) {
    const auto ph = file.entry<Elf32_Phdr>(header.e_phoff, header.e_phentsize, i, "program header");
    if (ph.p_type != PT_LOAD || ph.p_memsz == 0) continue;
    const std::string which = "segment " + std::to_string(i);
    // Keeps the memcpy below inside the segment's buffer, which is sized by p_memsz.
    if (ph.p_filesz > ph.p_memsz) file.refuse(which + " has more file bytes than memory bytes");
    if (!file.holds(ph.p_offset, ph.p_filesz)) file.refuse(which + " beyond the end of the file");
    // Ending exactly at 2^32 is allowed: 0xfffff000 plus 0x1000 passes, one byte more does not.
    if (std::uint64_t{ph.p_paddr} + ph.p_memsz > (std::uint64_t{1} << 32))
      file.refuse(which + " runs past the end of the 32-bit address space");
    // Checked on the running total and before the allocation, so many moderate segments cannot add
    // up past the limit either.
    loaded += ph.p_memsz;
    if (loaded > kLargestImage) file.refuse(which + ": segments too large for a firmware image");
    // Placed at the physical (load) address, where initialised data is stored before startup code
    // copies it. Memory beyond the file bytes stays zero: 100 file bytes in a 120-byte segment
    // leave 20 zeros.
    Segment segment{ph.p_paddr, std::vector<std::uint8_t>(ph.p_memsz, 0)};
    std::memcpy(segment.bytes.data(), file.at(ph.p_offset), ph.p_filesz);
    segments_.push_back(std::move(segment));
  }
  const bool vectorTable = [&] {
    for (const Segment& s : segments_) {
      if (s.address == 0 && s.bytes.size() >= kVectorTableHead) return true;
    }
    return false;
  }();
  if (!vectorTable)
    file.refuse("no vector table at address 0 (the image is not linked for this chip's flash)");

  checkTable(file, header.e_shoff, header.e_shnum, header.e_shentsize, sizeof(Elf32_Shdr), "section header");
  for (unsigned i = 0; i < header.e_shnum; ++i) {
    const auto sh = file.entry<Elf32_Shdr>(header.e_shoff, header.e_shentsize, i, "section header");
    if (sh.sh_type != SHT_SYMTAB) continue;
    // sh_link is an index into the section headers, so it is bounded before it selects one.
    if (sh.sh_link >= header.e_shnum) file.refuse("symbol table names a missing string table");
    const auto strtab =
        file.entry<Elf32_Shdr>(header.e_shoff, header.e_shentsize, sh.sh_link, "section header");
    if (strtab.sh_type != SHT_STRTAB) file.refuse("symbol table names a section that is not a string table");
    if (!file.holds(sh.sh_offset, sh.sh_size)) file.refuse("symbol table beyond the end of the file");
    if (!file.holds(strtab.sh_offset, strtab.sh_size)) file.refuse("string table beyond the end of the file");
    const char* names = reinterpret_cast<const char*>(file.at(strtab.sh_offset));
    for (std::uint64_t n = 0; n < sh.sh_size / sizeof(Elf32_Sym); ++n) {
      const auto sym = file.fetch<Elf32_Sym>(sh.sh_offset + n * sizeof(Elf32_Sym), "symbol");
      const unsigned type = ELF32_ST_TYPE(sym.st_info);
      // Linker-script symbols (__data_start__, end, ...) are global and untyped; local
      // untyped ones are the assembler's $t/$d mapping marks.
      const bool linkerSymbol = type == STT_NOTYPE && ELF32_ST_BIND(sym.st_info) == STB_GLOBAL;
      if ((type != STT_FUNC && type != STT_OBJECT && !linkerSymbol) || sym.st_name == 0 ||
          sym.st_shndx == SHN_UNDEF)
        continue;
      if (sym.st_name >= strtab.sh_size)
        file.refuse("symbol " + std::to_string(n) + " has its name outside the string table");
      // The search stops at the table's end; reaching it without a NUL gives exactly the remaining
      // length, which is how an unterminated name shows.
      const std::size_t length = strnlen(names + sym.st_name, strtab.sh_size - sym.st_name);
      if (length == strtab.sh_size - sym.st_name)
        file.refuse("symbol " + std::to_string(n) + " has an unterminated name");
      const bool function = type == STT_FUNC;
      // Bit 0 of a function's value marks Thumb code and is not part of the address: 0x101 is
      // stored as 0x100. Data keeps its value, as a variable may sit at an odd address.
      symbols_.push_back(Symbol{std::string(names + sym.st_name, length),
                                function ? (sym.st_value & ~1u) : sym.st_value, sym.st_size, function});
    }
  }
  for (std::size_t i = 0; i < symbols_.size(); ++i) {
    const Symbol& s = symbols_[i];
    // Entered under the raw name and the demangled one without parameters, so `find` accepts
    // either spelling.
    byName_.emplace(s.name, i);
    byName_.emplace(withoutParameters(demangle(s.name)), i);
    // A symbol without a size covers no address, and could hide a function that starts at the same
    // place.
    if (s.size > 0) byAddress_.emplace(s.address, i);
  }
}

// The pointer refers into this image's symbol vector; nullptr means the name is unknown.
const Symbol* ElfImage::find(const std::string& name) const {
  const auto it = byName_.find(name);
  return it == byName_.end() ? nullptr : &symbols_[it->second];
}

// Steps back from the first symbol above the address to the last one starting at or below it, then
// checks its extent. With a symbol at 0x100 of size 0x20, 0x11f is inside and 0x120 gives nullptr.
// Only that nearest symbol is tried, not a longer one that starts earlier.
const Symbol* ElfImage::containing(std::uint32_t address) const {
  auto it = byAddress_.upper_bound(address);
  if (it == byAddress_.begin()) return nullptr;
  --it;
  const Symbol& s = symbols_[it->second];
  return address - s.address < s.size ? &s : nullptr;
}

// Address 0x104 inside `main` at 0x100 gives `0x00000104 (main+0x4)`; outside every sized symbol
// only the number is returned.
std::string ElfImage::describe(std::uint32_t address) const {
  char text[32];
  std::snprintf(text, sizeof text, "0x%08x", address);
  const Symbol* s = containing(address);
  if (s == nullptr) return text;
  char offset[16];
  std::snprintf(offset, sizeof offset, "+0x%x", address - s->address);
  return std::string(text) + " (" + withoutParameters(demangle(s->name)) + offset + ")";
}

}  // namespace fgsim
