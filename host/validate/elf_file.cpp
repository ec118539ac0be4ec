/*
 * Reads a shared object as plain bytes, without loading it, and lists the symbols it exports and
 * the functions it runs at load time. readElf checks the identification bytes and picks the 32-bit
 * or 64-bit layout; parse then does the work once for either. The load-time tables hold only
 * addresses, so parse names their entries through the symbol table and drops those it takes for
 * the toolchain's. A refused file gives nullopt, with the reason in why.
 */
#include "elf_file.hpp"

#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>

namespace zq::validate {

namespace {

// The ELF types of one word size, handed to parse as E so that both layouts share its code.
struct Elf32 {
  using Ehdr = Elf32_Ehdr;
  using Shdr = Elf32_Shdr;
  using Sym = Elf32_Sym;
  using Addr = Elf32_Addr;
  static unsigned bind(unsigned char info) { return ELF32_ST_BIND(info); }
};
struct Elf64 {
  using Ehdr = Elf64_Ehdr;
  using Shdr = Elf64_Shdr;
  using Sym = Elf64_Sym;
  using Addr = Elf64_Addr;
  static unsigned bind(unsigned char info) { return ELF64_ST_BIND(info); }
};

// Reads a T at offset, or false when the file is too short: a damaged file is refused,
// never read past.
template <class T>
bool at(const std::vector<char> &bytes, std::uint64_t offset, T &out) {
  // The subtraction comes after the offset test, so it cannot wrap: with 100 bytes, offset 96 and
  // an 8-byte T, the 4 bytes left are too few.
  if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) return false;
  std::memcpy(&out, bytes.data() + offset, sizeof(T));
  return true;
}

// Stops at end, at the end of the file or at a zero byte, whichever comes first; an offset past
// either end gives an empty text.
std::string textAt(const std::vector<char> &bytes, std::uint64_t offset, std::uint64_t end) {
  std::string s;
  for (std::uint64_t i = offset; i < end && i < bytes.size() && bytes[i]; ++i) s += bytes[i];
  return s;
}

// Goes over the sections twice: the first pass gathers exports and function names, the second
// resolves constructors, since .symtab may stand after .init_array in the file.
template <class E>
std::optional<ElfFacts> parse(const std::vector<char> &bytes, std::string &why) {
  typename E::Ehdr eh;
  if (!at(bytes, 0, eh)) return why = "truncated ELF header", std::nullopt;
  if (eh.e_type != ET_DYN) return why = "not a shared object", std::nullopt;
  // The loop below steps by sizeof(Shdr), which is right only if the file's entries have that
  // size.
  if (eh.e_shentsize != sizeof(typename E::Shdr)) return why = "unexpected section header size", std::nullopt;
  std::vector<typename E::Shdr> sections(eh.e_shnum);
  for (std::size_t i = 0; i < sections.size(); ++i)
    if (!at(bytes, eh.e_shoff + i * sizeof(typename E::Shdr), sections[i]))
      return why = "truncated section headers", std::nullopt;
  // Stays zeroed when the name table's index is out of range; section names are then empty, but
  // .init_array is still found by its type.
  typename E::Shdr names{};
  if (eh.e_shstrndx < sections.size()) names = sections[eh.e_shstrndx];
  auto sectionName = [&](const typename E::Shdr &s) {
    return textAt(bytes, names.sh_offset + s.sh_name, names.sh_offset + names.sh_size);
  };

  ElfFacts facts;
  facts.is64 = sizeof(typename E::Addr) == 8;
  std::map<std::uint64_t, std::string> functions;  // address -> name, from .symtab
  auto symbols = [&](const typename E::Shdr &table, auto &&each) {
    if (table.sh_link >= sections.size() || table.sh_entsize != sizeof(typename E::Sym)) return;
    const auto &strings = sections[table.sh_link];
    // A partial last entry is left out: 50 bytes of 24-byte symbols give two.
    for (std::uint64_t off = 0; off + sizeof(typename E::Sym) <= table.sh_size; off += sizeof(typename E::Sym)) {
      typename E::Sym sym;
      if (!at(bytes, table.sh_offset + off, sym)) return;
      each(sym, textAt(bytes, strings.sh_offset + sym.st_name, strings.sh_offset + strings.sh_size));
    }
  };
  for (const auto &s : sections) {
    if (s.sh_type == SHT_DYNSYM)
      symbols(s, [&](const typename E::Sym &sym, std::string name) {
        const unsigned b = E::bind(sym.st_info);
        if (sym.st_shndx != SHN_UNDEF && !name.empty() && (b == STB_GLOBAL || b == STB_WEAK) && !toolchainSymbol(name))
          facts.exported.push_back(std::move(name));
      });
    if (s.sh_type == SHT_SYMTAB)
      symbols(s, [&](const typename E::Sym &sym, std::string name) {
        // emplace keeps the first name when several symbols share an address.
        if (sym.st_value && !name.empty()) functions.emplace(sym.st_value, std::move(name));
      });
  }
  for (const auto &s : sections) {
    const std::string name = sectionName(s);
    if (s.sh_type != SHT_INIT_ARRAY && name != ".ctors") continue;
    const std::size_t entries = s.sh_size / sizeof(typename E::Addr);
    for (std::size_t i = 0; i < entries; ++i) {
      typename E::Addr address = 0;
      // A failed read leaves address at 0, which functions never holds, so the entry counts as
      // nameless.
      at(bytes, s.sh_offset + i * sizeof(typename E::Addr), address);
      auto f = functions.find(address);
      const std::string fn = f != functions.end() ? f->second : "";
      // The compiler's start files put their frame set-up first; .ctors begins and ends
      // with the -1 and 0 markers.
      if (fn == "frame_dummy" || toolchainConstructor(fn) || (fn.empty() && i == 0 && s.sh_type == SHT_INIT_ARRAY))
        continue;
      if (name == ".ctors" && (address == 0 || address == static_cast<typename E::Addr>(-1))) continue;
      facts.constructors.push_back(fn.empty() ? name + " entry " + std::to_string(i) : fn);
    }
  }
  return facts;
}

}  // namespace

// In "sub_I_00099_1" the digits start 6 past the match and give 99, so true; "sub_I_00101_1" gives
// 101, and "sub_I_main.cpp" stops at its first letter, so both are false.
bool toolchainConstructor(std::string_view name) {
  // GCC names a constructor of priority P "..sub_I_<P as five digits>_..."; priorities
  // up to 100 are reserved for the implementation (the sanitizers' set-up uses 99), so a
  // module's own code never has one.
  const auto at = name.find("sub_I_");
  if (at == std::string_view::npos || name.size() < at + 11) return false;
  int priority = 0;
  for (std::size_t i = at + 6; i < at + 11; ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
    priority = priority * 10 + (name[i] - '0');
  }
  return priority <= 100;
}

bool toolchainSymbol(std::string_view name) {
  for (std::string_view prefix : {"__odr_asan", "__asan_", "__ubsan_", "__sanitizer_", "__lsan_"})
    if (name.substr(0, prefix.size()) == prefix) return true;
  return false;
}

std::optional<ElfFacts> readElf(const std::filesystem::path &file, std::string &why) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return why = "cannot be read", std::nullopt;
  std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (bytes.size() < EI_NIDENT || std::memcmp(bytes.data(), ELFMAG, SELFMAG) != 0)
    return why = "not an ELF file", std::nullopt;
  // Fields are copied out of the file as they lie, with no byte swapping.
  if (bytes[EI_DATA] != ELFDATA2LSB) return why = "not a little-endian ELF file", std::nullopt;
  if (bytes[EI_CLASS] == ELFCLASS32) return parse<Elf32>(bytes, why);
  if (bytes[EI_CLASS] == ELFCLASS64) return parse<Elf64>(bytes, why);
  return why = "unknown ELF class", std::nullopt;
}

}  // namespace zq::validate
