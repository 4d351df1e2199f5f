/*
 * Reads an ELF file's DWARF data and symbol table once, in the constructor, into tables that
 * answer address lookups afterwards. Each compilation unit gives line rows and functions, and the
 * symbol table gives the marks between code and data. The functions are then sorted for binary
 * search, and source files are marked as the firmware's own by their folder. Files are referred to
 * by index throughout, with 0 meaning that no source is known.
 */
#include "instruments/debug_info.h"

#include <cxxabi.h>
#include <dwarf.h>
#include <elfutils/libdw.h>
#include <fcntl.h>
#include <gelf.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace fgsim {

namespace {

// dwarf_attr_integrate also follows a definition's links to its declaration or abstract origin,
// where the name of a member or inlined function often stands.
const char* attributeString(Dwarf_Die* die, unsigned name) {
  Dwarf_Attribute attribute;
  return dwarf_attr_integrate(die, name, &attribute) ? dwarf_formstring(&attribute) : nullptr;
}

// Subprograms with code, also inside namespaces and classes.
template <typename Found>
void walkFunctions(Dwarf_Die* parent, Found&& found) {
  Dwarf_Die child;
  if (dwarf_child(parent, &child) != 0) return;
  do {
    switch (dwarf_tag(&child)) {
      case DW_TAG_subprogram:
        found(&child);
        break;
      case DW_TAG_namespace:
      case DW_TAG_class_type:
      case DW_TAG_structure_type:
        walkFunctions(&child, found);
        break;
      default:
        break;
    }
  } while (dwarf_siblingof(&child, &child) == 0);
}

}  // namespace

std::string demangle(const std::string& symbol) {
  int status = 0;
  // The demangler returns a malloc'd buffer, hence std::free. A name that is not mangled, such as
  // "main", sets a nonzero status and comes back unchanged.
  std::unique_ptr<char, decltype(&std::free)> name(
      abi::__cxa_demangle(symbol.c_str(), nullptr, nullptr, &status), &std::free);
  return status == 0 && name ? std::string(name.get()) : symbol;
}

DebugInfo::DebugInfo(const std::string& elfPath) {
  const int fd = open(elfPath.c_str(), O_RDONLY);
  if (fd < 0) throw std::runtime_error(elfPath + ": cannot be opened");
  Dwarf* dwarf = dwarf_begin(fd, DWARF_C_READ);
  if (dwarf == nullptr) {
    close(fd);
    throw std::runtime_error(elfPath + ": no DWARF debugging information (" + dwarf_errmsg(-1) + ")");
  }
  Dwarf_Off offset = 0, next = 0;
  std::size_t headerSize = 0;
  while (dwarf_nextcu(dwarf, offset, &next, &headerSize, nullptr, nullptr, nullptr) == 0) {
    Dwarf_Die unit;
    // The unit's top entry lies right behind its header, whose size dwarf_nextcu has just
    // reported.
    if (dwarf_offdie(dwarf, offset + headerSize, &unit) != nullptr) {
      Dwarf_Lines* lines = nullptr;
      std::size_t count = 0;
      if (dwarf_getsrclines(&unit, &lines, &count) == 0) {
        for (std::size_t i = 0; i < count; ++i) {
          Dwarf_Line* row = dwarf_onesrcline(lines, i);
          Dwarf_Addr address = 0;
          int line = 0;
          bool end = false;
          dwarf_lineaddr(row, &address);
          dwarf_lineno(row, &line);
          dwarf_lineendsequence(row, &end);
          const char* source = dwarf_linesrc(row, nullptr, nullptr);
          // Of rows at one address the last holds; a sequence's end gives way to one starting there.
          if (end || source == nullptr || line <= 0)
            lines_.emplace(static_cast<std::uint32_t>(address), SourceLine{});
          else
            lines_[static_cast<std::uint32_t>(address)] =
                SourceLine{fileIndex(source), static_cast<std::uint32_t>(line)};
        }
      }
      walkFunctions(&unit, [&](Dwarf_Die* die) {
        Dwarf_Addr low = 0, high = 0;
        // Declarations and functions that exist only inlined have no address range of their own
        // and are passed over.
        if (dwarf_lowpc(die, &low) != 0 || dwarf_highpc(die, &high) != 0 || high <= low) return;
        const char* linkage = attributeString(die, DW_AT_linkage_name);
        const char* plain = attributeString(die, DW_AT_name);
        Function f;
        f.name = linkage ? demangle(linkage) : plain ? plain : "";
        f.symbol = linkage ? linkage : f.name;
        // Bit 0 of a Thumb function's address marks the instruction set and is not part of the
        // location, so it is cleared to match instruction addresses.
        f.low = static_cast<std::uint32_t>(low) & ~1u;
        f.high = static_cast<std::uint32_t>(high) & ~1u;
        int declLine = 0;
        const char* declFile = dwarf_decl_file(die);
        if (declFile != nullptr && dwarf_decl_line(die, &declLine) == 0)
          f.declared = SourceLine{fileIndex(declFile), static_cast<std::uint32_t>(declLine)};
        functions_.push_back(std::move(f));
      });
    }
    offset = next;
  }

  // The mapping symbols tell code from the literal pools within it.
  Elf* elf = dwarf_getelf(dwarf);
  Elf_Scn* section = nullptr;
  while ((section = elf_nextscn(elf, section)) != nullptr) {
    GElf_Shdr header;
    if (gelf_getshdr(section, &header) == nullptr || header.sh_type != SHT_SYMTAB) continue;
    Elf_Data* data = elf_getdata(section, nullptr);
    for (std::size_t i = 0; data != nullptr && i < header.sh_size / header.sh_entsize; ++i) {
      GElf_Sym symbol;
      if (gelf_getsym(data, static_cast<int>(i), &symbol) == nullptr) continue;
      const char* name = elf_strptr(elf, header.sh_link, symbol.st_name);
      if (name == nullptr || name[0] != '$' || (name[1] != 't' && name[1] != 'd')) continue;
      // A `$t` symbol starts Thumb code and a `$d` symbol starts data; each mark holds until the
      // next one.
      mapping_[static_cast<std::uint32_t>(symbol.st_value) & ~1u] = name[1] == 't';
    }
  }
  // Strings from libdw belong to this handle, so the names and paths had to be copied into
  // std::string before it ends.
  dwarf_end(dwarf);
  close(fd);
  // Tested only now so that the throw leaves neither the handle nor the descriptor open.
  if (lines_.empty()) throw std::runtime_error(elfPath + ": no DWARF line table");

  // functionAt() searches by `low`, and std::unique drops only neighbours, so the sort has to come
  // first. One function stays for each start address.
  std::sort(functions_.begin(), functions_.end(),
            [](const Function& a, const Function& b) { return a.low < b.low; });
  functions_.erase(std::unique(functions_.begin(), functions_.end(),
                               [](const Function& a, const Function& b) { return a.low == b.low; }),
                   functions_.end());

  // The firmware's own sources: under firmware/ and lib/ beside the reset
  // handler's firmware/ folder; for an image without one, the reset handler's folder.
  std::string ownFolders[2];
  const auto reset = std::find_if(functions_.begin(), functions_.end(),
                                  [](const Function& f) { return f.name == "ResetISR"; });
  if (reset != functions_.end() && reset->declared.file != 0) {
    const std::string& path = files_[reset->declared.file];
    // The last match counts: "/a/firmware/src/start.cpp" gives "/a/firmware/" and "/a/lib/".
    const std::size_t firmware = path.rfind("/firmware/");
    if (firmware != std::string::npos) {
      ownFolders[0] = path.substr(0, firmware) + "/firmware/";
      ownFolders[1] = path.substr(0, firmware) + "/lib/";
    } else {
      // A path without a slash makes npos + 1 wrap to 0, so the folder stays empty and no file is
      // marked as own.
      ownFolders[0] = path.substr(0, path.rfind('/') + 1);
    }
  }
  for (std::size_t i = 1; i < files_.size(); ++i) {
    own_[i] = std::any_of(std::begin(ownFolders), std::end(ownFolders), [&](const std::string& folder) {
      // An empty folder is a prefix of every path and would mark all files as own, so it is ruled
      // out first.
      return !folder.empty() && files_[i].compare(0, folder.size(), folder) == 0;
    });
  }
}

std::uint32_t DebugInfo::fileIndex(const std::string& path) {
  // The present size of files_ is the index a new path will get, so the path must be appended
  // right after the insertion. own_ grows along with it to keep one flag per file.
  const auto [at, added] = fileByPath_.emplace(path, static_cast<std::uint32_t>(files_.size()));
  if (added) {
    files_.push_back(path);
    own_.push_back(false);
  }
  return at->second;
}

SourceLine DebugInfo::lineAt(std::uint32_t address) const {
  // A row holds up to the next one: with rows at 0x100 and 0x108, address 0x104 gets the row of
  // 0x100. Past a sequence's end the row found is an empty SourceLine.
  auto row = lines_.upper_bound(address);
  if (row == lines_.begin()) return {};
  return std::prev(row)->second;
}

const Function* DebugInfo::functionAt(std::uint32_t address) const {
  auto after = std::upper_bound(functions_.begin(), functions_.end(), address,
                                [](std::uint32_t a, const Function& f) { return a < f.low; });
  if (after == functions_.begin()) return nullptr;
  const Function& f = *std::prev(after);
  // `high` is exclusive, and an address in a gap between functions gives nullptr rather than the
  // function before it.
  return address < f.high ? &f : nullptr;
}

bool DebugInfo::isCode(std::uint32_t address) const {
  auto mark = mapping_.upper_bound(address);
  // An address below the first mark, or any address in an image without marks, counts as code.
  return mark == mapping_.begin() || std::prev(mark)->second;
}

}  // namespace fgsim
