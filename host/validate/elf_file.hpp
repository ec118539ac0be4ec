// What the validator reads from a module's file without loading it: the symbols its
// dynamic symbol table defines (what it exports) and the functions its loader runs when
// the library is opened (.init_array entries and DT_INIT), 32-bit or 64-bit ELF alike.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zq::validate {

struct ElfFacts {
  bool is64 = false;
  std::vector<std::string> exported;  // defined global and weak dynamic symbols, the toolchain's left out
  // Load-time functions the module brings itself: .init_array and .ctors entries other
  // than the compiler's own frame set-up, by symbol name where the file still has one.
  std::vector<std::string> constructors;
};

// What the compiler and the sanitizers add to every library, not the module's own: a
// constructor of a priority reserved for the implementation, a sanitizer's symbol.
bool toolchainConstructor(std::string_view name);
bool toolchainSymbol(std::string_view name);

// The facts, or nullopt with `why` set when the file is not an ELF shared object this
// reader understands.
std::optional<ElfFacts> readElf(const std::filesystem::path &file, std::string &why);

}  // namespace zq::validate
