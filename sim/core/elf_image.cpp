#include "core/elf_image.h"

#include <cxxabi.h>
#include <elf.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fgsim {

namespace {

std::string demangle(const std::string& name) {
  int status = 0;
  char* text = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
  if (status != 0 || text == nullptr) return name;
  std::string result(text);
  std::free(text);
  return result;
}

template <typename T>
T fetch(const std::vector<std::uint8_t>& file, std::size_t offset, const std::string& path) {
  if (offset + sizeof(T) > file.size()) throw std::runtime_error(path + ": truncated ELF file");
  T value;
  std::memcpy(&value, file.data() + offset, sizeof(T));
  return value;
}

}  // namespace

std::string withoutParameters(const std::string& demangled) {
  const auto open = demangled.find('(');
  if (open == std::string::npos || open == 0) return demangled;
  return demangled.substr(0, open);
}

ElfImage::ElfImage(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(path + ": cannot open firmware image");
  const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
  const auto header = fetch<Elf32_Ehdr>(file, 0, path);
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS32 ||
      header.e_machine != EM_ARM)
    throw std::runtime_error(path + ": not a 32-bit ARM ELF file");

  for (unsigned i = 0; i < header.e_phnum; ++i) {
    const auto ph = fetch<Elf32_Phdr>(file, header.e_phoff + i * header.e_phentsize, path);
    if (ph.p_type != PT_LOAD || ph.p_memsz == 0) continue;
    if (ph.p_offset + ph.p_filesz > file.size())
      throw std::runtime_error(path + ": segment beyond end of file");
    Segment segment{ph.p_paddr, std::vector<std::uint8_t>(ph.p_memsz, 0)};
    std::memcpy(segment.bytes.data(), file.data() + ph.p_offset, ph.p_filesz);
    segments_.push_back(std::move(segment));
  }

  for (unsigned i = 0; i < header.e_shnum; ++i) {
    const auto sh = fetch<Elf32_Shdr>(file, header.e_shoff + i * header.e_shentsize, path);
    if (sh.sh_type != SHT_SYMTAB) continue;
    const auto strtab = fetch<Elf32_Shdr>(file, header.e_shoff + sh.sh_link * header.e_shentsize, path);
    for (std::size_t off = sh.sh_offset; off + sizeof(Elf32_Sym) <= sh.sh_offset + sh.sh_size;
         off += sizeof(Elf32_Sym)) {
      const auto sym = fetch<Elf32_Sym>(file, off, path);
      const unsigned type = ELF32_ST_TYPE(sym.st_info);
      // Linker-script symbols (__data_start__, end, ...) are global and untyped; local
      // untyped ones are the assembler's $t/$d mapping marks.
      const bool linkerSymbol = type == STT_NOTYPE && ELF32_ST_BIND(sym.st_info) == STB_GLOBAL;
      if ((type != STT_FUNC && type != STT_OBJECT && !linkerSymbol) || sym.st_name == 0 ||
          sym.st_shndx == SHN_UNDEF)
        continue;
      if (strtab.sh_offset + sym.st_name >= file.size()) throw std::runtime_error(path + ": bad symbol name");
      const char* name = reinterpret_cast<const char*>(file.data() + strtab.sh_offset + sym.st_name);
      const bool function = type == STT_FUNC;
      symbols_.push_back(Symbol{name, function ? (sym.st_value & ~1u) : sym.st_value, sym.st_size, function});
    }
  }
  for (std::size_t i = 0; i < symbols_.size(); ++i) {
    const Symbol& s = symbols_[i];
    byName_.emplace(s.name, i);
    byName_.emplace(withoutParameters(demangle(s.name)), i);
    if (s.size > 0) byAddress_.emplace(s.address, i);
  }
}

const Symbol* ElfImage::find(const std::string& name) const {
  const auto it = byName_.find(name);
  return it == byName_.end() ? nullptr : &symbols_[it->second];
}

const Symbol* ElfImage::containing(std::uint32_t address) const {
  auto it = byAddress_.upper_bound(address);
  if (it == byAddress_.begin()) return nullptr;
  --it;
  const Symbol& s = symbols_[it->second];
  return address < s.address + s.size ? &s : nullptr;
}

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
